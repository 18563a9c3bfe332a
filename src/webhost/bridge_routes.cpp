/*
 * Sorts each request head into a finished reply, an operation to run or an event stream to open.
 * Decide checks Host and Origin first, then decodes the path once and uses that same text for the
 * token check, the API routes and the page files. Page files need no token; everything under
 * "/api/" does. ReplyTo later wraps the answer of an operation that was run.
 */
#include "webhost/bridge_routes.h"

#include <nlohmann/json.hpp>

#include "core/service/operation_table.h"
#include "webassets/web_assets.h"
#include "webhost/request_guard.h"

namespace mv::webhost {

using nlohmann::json;

namespace {

constexpr std::string_view kCallPrefix = "/api/call/";
constexpr std::string_view kJsonType = "application/json; charset=utf-8";

// Compact output. Invalid UTF-8 is replaced with U+FFFD; the library's default would throw.
std::string dumpJson(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

Reply jsonReply(int status, const json& body) { return Reply{status, std::string(kJsonType), dumpJson(body), true}; }

// Allows ASCII letters, digits and underscores only, independent of locale. Other names get the
// general 404, so they never reach the unknown-operation message.
bool operationName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a path. False on a broken escape.
bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must lie inside the input: "%4" is refused, while "%4a" gives 4 * 16 + 10 =
      // 74, the letter J.
      if (i + 2 >= in.size()) return false;
      int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

std::string TargetPath(std::string_view target) {
  // Cuts before decoding, so an encoded "%3F" stays in the path: "/a%20b?x=1" gives "/a b".
  // Without a "?" or "#" the whole target is taken.
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  std::string out;
  if (!percentDecode(path, out)) return {};
  return out;
}

Reply BridgeRoutes::Refusal(int status, ErrorCode code, std::string_view message) {
  return jsonReply(status, json{{"error", message}, {"code", ErrorCodeWord(code)}});
}

Route BridgeRoutes::Decide(const RequestHead& head) const {
  if (!HostAllowed(head.host, port_)) return Refusal(403, ErrorCode::Invalid, "forbidden: unexpected Host");
  std::optional<std::string_view> origin;
  // A missing Origin and an empty one are passed on as different cases.
  if (head.hasOrigin) origin = head.origin;
  if (!OriginAllowed(origin, head.host)) return Refusal(403, ErrorCode::Invalid, "forbidden: foreign Origin");

  const std::string path = TargetPath(head.target);
  // Tested on the decoded path, so "/%61pi/events" needs the token just as "/api/events" does.
  if (path.starts_with("/api/")) {
    // The token travels in a header only, never in an address that a browser keeps.
    if (!TokenMatches(head.tokenHeader, token_)) return Refusal(403, ErrorCode::Invalid, "forbidden: missing or wrong token");
    if (head.method == "POST" && path.starts_with(kCallPrefix)) {
      std::string_view name = std::string_view(path).substr(kCallPrefix.size());
      if (operationName(name)) {
        if (!operations_.contains(name)) {
          const Error unknown = UnknownOperationError(name);
          return Refusal(404, unknown.Code(), unknown.Message());
        }
        // Copies the name, because the view points into the local path.
        return RunOperation{std::string(name)};
      }
    }
    if (head.method == "GET" && path == "/api/events") return OpenEventStream{};
    return Refusal(404, ErrorCode::NotFound, "not found");
  }

  // A path is empty here when its encoding was broken; without this test Find would answer it with
  // the index page.
  if (head.method == "GET" && !path.empty()) {
    if (const webassets::Asset* asset = webassets::Find(path))
      return Reply{200, std::string(asset->contentType), std::string(asset->bytes), false};
  }
  return Reply{404, "text/plain; charset=utf-8", "not found", false};
}

Reply BridgeRoutes::ReplyTo(const json& answer, bool malformedArguments) {
  // Gives 400 only when the arguments were malformed and the answer holds an error; an operation's
  // own error stays 200.
  return jsonReply(malformedArguments && answer.contains("error") ? 400 : 200, answer);
}

}  // namespace mv::webhost
