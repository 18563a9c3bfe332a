#pragma once
// The desktop channel of the page bridge (see bridge_protocol.md): telling the page's drag
// presses from its calls, and writing the scripts that carry answers and events to the page.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>


namespace mv::shell {

//! {"drag": true}: a primary press on a drag region (kDragRegionScript). Every other message
//! is a call, for the dispatcher (bridge/call_dispatcher.h).
bool IsDragMessage(const nlohmann::json& message);

//! `window.__mvBridgeAnswer(answer)` with the dispatcher's answer ({id, result} or {id, error,
//! code}); evaluates to true when the page took it, and is guarded for a page that has not
//! defined the function.
std::string AnswerScript(const nlohmann::json& answer);
//! `window.__mvBridgeEvent(name, data)`; evaluates to true when the page took the event.
std::string EventScript(std::string_view name, const nlohmann::json& data);
//! JSON text that is also a safe JavaScript expression (invalid UTF-8 replaced, line and
//! paragraph separators escaped).
std::string JsLiteral(const nlohmann::json& value);

//! The script injected into the page: starts a window move on a primary press inside an
//! element marked data-drag-region (not on controls or inside data-no-drag).
extern const char* const kDragRegionScript;

}  // namespace mv::shell
