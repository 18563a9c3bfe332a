#include "shell_win/web_message_codec.h"

namespace mv::shellwin {

using nlohmann::json;

namespace {

// The web host's texts for the same refusals (bridge_routes.cpp).
constexpr std::string_view kMalformedArgs = "malformed body: expected a JSON array of arguments";

Result<double> number(const json& msg, const char* key) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_number()) return Fail(std::string("页面消息缺少数值：") + key,
                                                       ErrorCode::Invalid);
  return it->get<double>();
}

Result<std::vector<Rect>> rects(const json& regions, const char* key) {
  std::vector<Rect> out;
  auto it = regions.find(key);
  if (it == regions.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(std::string("拖动区域：") + key + " 不是列表", ErrorCode::Invalid);
  for (const json& r : *it) {
    if (!r.is_array() || r.size() != 4) return Fail("拖动区域：矩形不是 [x, y, w, h]", ErrorCode::Invalid);
    Rect rect;
    double* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    for (size_t i = 0; i < 4; ++i) {
      if (!r[i].is_number()) return Fail("拖动区域：矩形不是 [x, y, w, h]", ErrorCode::Invalid);
      *fields[i] = r[i].get<double>();
    }
    out.push_back(rect);
  }
  return out;
}

}  // namespace

Result<WebMessage> DecodeWebMessage(std::string_view jsonText) {
  json msg = json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded() || !msg.is_object()) return Fail("页面消息不是 JSON 对象", ErrorCode::Invalid);
  if (auto drag = msg.find("drag"); drag != msg.end() && drag->is_boolean() && drag->get<bool>()) {
    const double x = MV_TRY(number(msg, "x"));
    const double y = MV_TRY(number(msg, "y"));
    return DragStart{x, y};
  }
  if (auto regions = msg.find("dragRegions"); regions != msg.end()) {
    if (!regions->is_object()) return Fail("拖动区域不是对象", ErrorCode::Invalid);
    RegionsChanged changed;
    changed.regions.drag = MV_TRY(rects(*regions, "drag"));
    changed.regions.noDrag = MV_TRY(rects(*regions, "noDrag"));
    return changed;
  }
  auto id = msg.find("id");
  if (id == msg.end() || !(id->is_number() || id->is_string()))
    return Fail("页面调用缺少数字或字符串编号（id）", ErrorCode::Invalid);
  WebCall call{*id, "", ""};
  if (auto op = msg.find("op"); op != msg.end() && op->is_string()) call.op = op->get<std::string>();
  // Arguments that are not text are left empty: AnswerCall refuses them as malformed.
  if (auto args = msg.find("args"); args != msg.end() && args->is_string()) call.args = args->get<std::string>();
  return call;
}

json AnswerCall(const WebCall& call, const std::set<std::string, std::less<>>& operations, const CallOperation& run) {
  auto failure = [&call](std::string_view message, ErrorCode code) {
    return json{{"id", call.id}, {"error", message}, {"code", ErrorCodeWord(code)}};
  };
  if (!operations.contains(call.op)) return failure("unknown operation " + call.op, ErrorCode::NotFound);
  json args = json::parse(call.args, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_array()) return failure(kMalformedArgs, ErrorCode::Invalid);
  Result<json> result = run(call.op, args);
  if (!result) {
    json answer = failure(result.error().Message(), result.error().Code());
    if (!result.error().Hint().empty()) answer["hint"] = result.error().Hint();
    return answer;
  }
  return json{{"id", call.id}, {"result", std::move(*result)}};
}

json EventMessage(std::string_view name, const json& data) { return json{{"event", name}, {"data", data}}; }

std::string MessageText(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace mv::shellwin
