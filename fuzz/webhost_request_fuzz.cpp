// The web host's handling of one request, driven in-process through the same routes the
// network sessions use: the guards and the route decide, then the body is decoded into the
// argument array of the operation. The operations are the program's own names and arities
// with recording handlers in place of the real work. Promises: no request without this run's
// token, our own Host and our own (or no) Origin reaches an operation; a handler runs only for
// its own name with exactly its number of arguments; any other body gets an error answer.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/call_dispatcher.h"
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"
#include "fuzz_check.h"
#include "webhost/bridge_routes.h"

namespace {

using nlohmann::json;
namespace wh = mv::webhost;

constexpr int kPort = 38517;
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kHosts[] = {"127.0.0.1:38517", "localhost:38517"};

struct Reached {
  std::string name;
  json args;
};

// The program's operations, each replaced by a handler that records its call and decodes its
// arguments the way the real ones do (strings, flags, lists).
struct Operations {
  std::map<std::string, size_t, std::less<>> arity;
  mv::OperationTable table;
  std::optional<Reached> reached;
  int calls = 0;

  Operations() {
    mv::OperationTable real;
    mv::RegisterOperations(real);
    for (const std::string& name : real.Names()) {
      const size_t n = *real.Arity(name);
      arity[name] = n;
      table.Add(name, n, real.LaneOf(name),
                [this, name](mv::DownloaderService&, const json& args) -> mv::Result<json> {
        ++calls;
        reached = Reached{name, args};
        json out = json::array();
        for (size_t i = 0; i < args.size(); ++i) {
          switch (i % 3) {
            case 0: out.push_back(MV_TRY(mv::ArgString(args, i))); break;
            case 1: out.push_back(MV_TRY(mv::ArgBool(args, i))); break;
            default: out.push_back(MV_TRY(mv::ArgStrings(args, i))); break;
          }
        }
        return out;
      });
    }
  }

  std::set<std::string, std::less<>> Names() const {
    std::set<std::string, std::less<>> out;
    for (const auto& [name, n] : arity) out.insert(name);
    return out;
  }
  const std::string& NameAt(uint8_t i) const {
    auto it = arity.begin();
    std::advance(it, i % arity.size());
    return it->first;
  }
};

// One known value chosen by the next byte, or fuzzed text when the byte picks none of them.
std::string Pick(mv::fuzz::InputReader& in, const std::vector<std::string>& known, size_t maxLen = 255) {
  const uint8_t b = in.Byte();
  if (b < known.size()) return known[b];
  return in.Text(maxLen);
}

bool IsJsonArray(const std::string& body) {
  json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
  return !j.is_discarded() && j.is_array();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mv::DownloaderService service("{}");
  static Operations ops;
  static const wh::BridgeRoutes routes(ops.Names(), kToken, kPort);

  mv::fuzz::InputReader in(data, size);
  const std::string method = Pick(in, {"POST", "GET"}, 16);
  std::string target;
  switch (const uint8_t shape = in.Byte(); shape % 4) {
    case 0: target = "/api/call/" + ops.NameAt(in.Byte()); break;
    case 1: target = "/api/call/" + in.Text(60); break;
    case 2: target = "/api/events" + Pick(in, {"", "?token=" + std::string(kToken)}); break;
    default: target = in.Text(); break;
  }
  const std::string host = Pick(in, {kHosts[0], kHosts[1]});
  const bool hasOrigin = in.Bool();
  const std::string origin = Pick(in, {"http://" + host});
  const std::string tokenHeader = Pick(in, {kToken}, 80);
  const std::string body = in.Rest();

  wh::RequestHead head;
  head.method = method;
  head.target = target;
  head.host = host;
  head.hasOrigin = hasOrigin;
  head.origin = origin;
  head.tokenHeader = tokenHeader;

  const bool ownHost = host == kHosts[0] || host == kHosts[1];
  const bool ownOrigin = !hasOrigin || origin == "http://" + host;
  const wh::Route route = routes.Decide(head);

  if (const auto* reply = std::get_if<wh::Reply>(&route)) {
    if (!ownHost || !ownOrigin) FUZZ_CHECK(reply->status == 403, "foreign request answered %d", reply->status);
    FUZZ_CHECK(reply->status == 200 || reply->status == 403 || reply->status == 404, "odd status %d", reply->status);
    return 0;
  }
  FUZZ_CHECK(ownHost && ownOrigin, "foreign Host '%s' or Origin '%s' passed the guard", host.c_str(), origin.c_str());
  if (std::holds_alternative<wh::OpenEventStream>(route)) {
    // The token travels in the header only, for the stream as for calls.
    FUZZ_CHECK(method == "GET" && tokenHeader == kToken, "event stream opened for %s %s with token '%s'",
               method.c_str(), target.c_str(), tokenHeader.c_str());
    return 0;
  }

  const std::string& name = std::get<wh::RunOperation>(route).name;
  FUZZ_CHECK(method == "POST" && tokenHeader == kToken, "%s %s reached an operation with token '%s'",
             method.c_str(), target.c_str(), tokenHeader.c_str());
  FUZZ_CHECK(ops.arity.contains(name), "route to unknown operation %s", name.c_str());

  ops.reached.reset();
  ops.calls = 0;
  // As the web host runs a call: the dispatcher's decoding and answer, the table behind them.
  const mv::bridge::PageCall call = mv::bridge::CallOfBody(name, body);
  const wh::Reply reply = wh::BridgeRoutes::ReplyTo(
      mv::bridge::Answer(call.id, ops.table.Call(service, call.op, call.args)), !call.args.is_array());
  const bool array = IsJsonArray(body);
  if (ops.reached) {
    FUZZ_CHECK(ops.calls == 1 && ops.reached->name == name, "handler of %s ran for %s", ops.reached->name.c_str(),
               name.c_str());
    FUZZ_CHECK(ops.reached->args.is_array() && ops.reached->args.size() == ops.arity.at(name),
               "handler of %s ran with %s", name.c_str(), ops.reached->args.dump().c_str());
  }

  json answer = json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  // {"result": ...} alone, or {"error": ..., "code": ...}.
  FUZZ_CHECK(!answer.is_discarded() && answer.is_object() &&
                 answer.size() == (answer.contains("error") && answer.contains("code") ? 2u : 1u),
             "answer is neither a result nor an error with its code: %s", reply.body.c_str());
  if (!array) {
    FUZZ_CHECK(reply.status == 400 && !ops.reached && answer.contains("error"), "body %s answered %d",
               body.c_str(), reply.status);
    return 0;
  }
  FUZZ_CHECK(reply.status == 200 && reply.noStore, "call answered %d", reply.status);
  if (!ops.reached) FUZZ_CHECK(answer.contains("error"), "answer without running a handler: %s", reply.body.c_str());
  return 0;
}
