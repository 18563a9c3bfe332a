/*
 * Turns a page message or a request body into a PageCall, runs it through the service and wraps
 * the outcome as one JSON answer. Messages pass through ParseMessage and DecodeCall, while
 * CallOfBody builds the same PageCall with a null id. Submit and Run share one path: the queued
 * task calls Run and hands its answer to reply.
 */
#include "bridge/call_dispatcher.h"

#include "core/service/downloader_service.h"

namespace mv::bridge {

using nlohmann::json;

Result<json> ParseMessage(std::string_view jsonText) {
  // With exceptions off, a syntax error comes back as a discarded value, tested next.
  json message = json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return Fail("页面消息不是 JSON 对象", ErrorCode::Invalid);
  return message;
}

Result<PageCall> DecodeCall(const json& message) {
  auto id = message.find("id");
  if (id == message.end() || !(id->is_number() || id->is_string()))
    return Fail("页面调用缺少数字或字符串编号（id）", ErrorCode::Invalid);
  PageCall call{*id, "", json::array()};
  if (auto op = message.find("op"); op != message.end() && op->is_string()) call.op = op->get<std::string>();
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) call.args = *args;
  return call;
}

PageCall CallOfBody(std::string op, std::string_view body) {
  json args = json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A discarded value is not an array either: the table refuses it like a body of {}.
  if (args.is_discarded()) args = json();
  return PageCall{json(), std::move(op), std::move(args)};
}

json Answer(const json& id, const Result<json>& outcome) {
  json answer = json::object();
  if (!id.is_null()) answer["id"] = id;
  if (outcome) {
    answer["result"] = *outcome;
    return answer;
  }
  answer["error"] = outcome.error().Message();
  answer["code"] = ErrorCodeWord(outcome.error().Code());
  if (!outcome.error().Hint().empty()) answer["hint"] = outcome.error().Hint();
  return answer;
}

CallDispatcher::CallDispatcher(DownloaderService& service)
    : service_(service), lanes_(kQuickWorkers, kLongWorkers) {}

// Queued tasks hold this and use service_, so they must end while the members still exist.
CallDispatcher::~CallDispatcher() { lanes_.Join(); }

json CallDispatcher::Run(const PageCall& call) { return Answer(call.id, service_.Call(call.op, call.args)); }

bool CallDispatcher::Submit(PageCall call, Reply reply) {
  // Looked up in a statement of its own, because the next one moves call into the task.
  const Lane lane = service_.LaneOf(call.op);
  return lanes_.Submit(lane, [this, call = std::move(call), reply = std::move(reply)] { reply(Run(call)); });
}

}  // namespace mv::bridge
