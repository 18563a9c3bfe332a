#pragma once
// What the bridge does with one request head, decided without any networking: refuse it,
// answer it at once (page files, refusals), run an operation, or open the event stream.
// The guards of request_guard.h are applied here, before anything else.
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace mv::webhost {

struct RequestHead {
  std::string_view method;  // "GET", "POST" ...
  std::string_view target;  // path and query as sent
  std::string_view host;
  bool hasOrigin = false;
  std::string_view origin;
  std::string_view tokenHeader;  // X-Bridge-Token, on calls and on the event stream
};

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  //! Answers of the operation table are never cached; page files are.
  bool noStore = false;
};

struct RunOperation {
  std::string name;
};

struct OpenEventStream {};

using Route = std::variant<Reply, RunOperation, OpenEventStream>;

class BridgeRoutes {
 public:
  //! operations: the table's names; a call to any other is refused before its body is read.
  BridgeRoutes(std::set<std::string, std::less<>> operations, std::string token, int port)
      : operations_(std::move(operations)), token_(std::move(token)), port_(port) {}

  Route Decide(const RequestHead& head) const;

  //! The HTTP reply of a call's answer (bridge/call_dispatcher.h): 200 for a result and for
  //! an operation's own error, 400 when the body was not a JSON array of arguments.
  static Reply ReplyTo(const nlohmann::json& answer, bool malformedArguments);
  //! A JSON reply in the bridge's form: {"error": message, "code": the code's word}.
  static Reply Refusal(int status, ErrorCode code, std::string_view message);

 private:
  std::set<std::string, std::less<>> operations_;
  std::string token_;
  int port_;
};

//! The path part of a request target, percent-decoded; empty when the encoding is broken.
std::string TargetPath(std::string_view target);

}  // namespace mv::webhost
