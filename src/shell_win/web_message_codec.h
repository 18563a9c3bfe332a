#pragma once
// The WebView2 transport of the page bridge (see bridge_protocol.md): what the page posts with
// window.chrome.webview.postMessage and what the host posts back as JSON. A call carries its
// arguments as the JSON text the web host receives as its request body, so both hosts decode
// and refuse them alike, with the same messages.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "shell_win/drag_regions.h"

namespace mv::shellwin {

//! {"id": 7, "op": "AppInfo", "args": "[]"}
struct WebCall {
  nlohmann::json id;  // echoed back unchanged (a number or a string)
  std::string op;
  std::string args;  // the JSON text of the argument array, undecoded
};

//! {"drag": true, "x": 12, "y": 30}: a primary press at a point of the page (CSS pixels).
struct DragStart {
  double x = 0;
  double y = 0;
};

//! {"dragRegions": {"drag": [[x, y, w, h], ...], "noDrag": [...]}}: the page's layout changed.
struct RegionsChanged {
  DragRegions regions;
};

using WebMessage = std::variant<WebCall, DragStart, RegionsChanged>;

//! Decodes one posted message (its JSON text, as WebView2 hands it over). A message that
//! cannot be answered (not JSON, no usable id) fails.
Result<WebMessage> DecodeWebMessage(std::string_view jsonText);

using CallOperation = std::function<Result<nlohmann::json>(const std::string& name, const nlohmann::json& args)>;

//! Runs one call and makes its answer: {"id": id, "result": value} or {"id": id, "error":
//! message, "code": the code's word}. Malformed arguments and unknown operations are refused with the web host's
//! messages; an operation's own error (a wrong argument count among them) is its message.
nlohmann::json AnswerCall(const WebCall& call, const std::set<std::string, std::less<>>& operations,
                          const CallOperation& run);

//! {"event": name, "data": data}
nlohmann::json EventMessage(std::string_view name, const nlohmann::json& data);

//! The JSON text posted to the page (invalid UTF-8 replaced).
std::string MessageText(const nlohmann::json& message);

}  // namespace mv::shellwin
