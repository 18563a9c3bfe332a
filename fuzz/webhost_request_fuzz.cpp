// The web host's request checks and the decoding of a call's argument array: only this
// run's token passes, only our own Host and Origin pass, and an operation's handler runs
// only for its own name with exactly its number of arguments.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"
#include "fuzz_check.h"
#include "webhost/request_guard.h"

namespace {

using nlohmann::json;
namespace wh = mv::webhost;

constexpr int kPort = 38517;
const std::string kToken(64, 'a');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::fuzz::InputReader in(data, size);
  const std::string host = in.Text();
  const bool hasOrigin = in.Bool();
  const std::string origin = in.Text();
  const std::string token = in.Text(80);
  const std::string op = in.Text(40);
  const std::string body = in.Rest();

  if (wh::HostAllowed(host, kPort))
    FUZZ_CHECK(host == "127.0.0.1:38517" || host == "localhost:38517", "foreign Host allowed: %s", host.c_str());
  if (hasOrigin && wh::OriginAllowed(origin, host))
    FUZZ_CHECK(origin == "http://" + host, "foreign Origin allowed: %s for %s", origin.c_str(), host.c_str());
  FUZZ_CHECK(wh::TokenMatches(token, kToken) == (token == kToken), "token check wrong for '%s'", token.c_str());
  FUZZ_CHECK(!wh::TokenMatches(token, ""), "an empty expected token matched");

  // The body decoding of a call: a JSON array of arguments, decoded by the table.
  json args = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  static mv::DownloaderService service("{}");
  mv::OperationTable table;
  int reached = 0;
  table.Add("Two", 2, [&reached](mv::DownloaderService&, const json& a) -> mv::Result<json> {
    ++reached;
    std::string first = MV_TRY(mv::ArgString(a, 0));
    std::vector<std::string> second = MV_TRY(mv::ArgStrings(a, 1));
    return json{first, second};
  });
  table.Add("Flag", 1, [&reached](mv::DownloaderService&, const json& a) -> mv::Result<json> {
    ++reached;
    return json(MV_TRY(mv::ArgBool(a, 0)));
  });
  auto result = table.Call(service, op, args);
  const bool known = op == "Two" || op == "Flag";
  const size_t arity = op == "Two" ? 2 : 1;
  if (reached) {
    FUZZ_CHECK(known && args.is_array() && args.size() == arity, "handler of %s reached with %s", op.c_str(),
               args.dump().c_str());
  } else {
    FUZZ_CHECK(!result, "answer without running a handler");
  }
  if (!result && !reached)
    FUZZ_CHECK(result.error().Code() == (known ? mv::ErrorCode::Invalid : mv::ErrorCode::NotFound),
               "refusal of %s with code %d", op.c_str(), static_cast<int>(result.error().Code()));
  return 0;
}
