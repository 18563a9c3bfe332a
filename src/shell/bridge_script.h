#pragma once
// The desktop channel of the page bridge (see bridge_protocol.md): decoding what the page
// posts to the "mvBridge" message handler and writing the scripts that answer it.
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace mv::shell {

struct CallMessage {
  nlohmann::json id;  // echoed back unchanged (a number or a string)
  std::string op;
  nlohmann::json args;  // a JSON array
};

struct DragMessage {};

using BridgeMessage = std::variant<CallMessage, DragMessage>;

//! Decodes one posted message (its JSON text). A call without a usable id cannot be
//! answered and fails; a call whose args are not an array decodes with args kept as they are
//! (the operation table then refuses it, and the page gets that message).
Result<BridgeMessage> ParseBridgeMessage(std::string_view jsonText);

//! `window.__mvBridgeResolve(id, ok, value)`, guarded for a page that has not defined it.
std::string ResolveScript(const nlohmann::json& id, bool ok, const nlohmann::json& valueOrMessage);
//! `window.__mvBridgeEvent(name, data)`; evaluates to true when the page took the event.
std::string EventScript(std::string_view name, const nlohmann::json& data);
//! JSON text that is also a safe JavaScript expression (invalid UTF-8 replaced, line and
//! paragraph separators escaped).
std::string JsLiteral(const nlohmann::json& value);

//! The script injected into the page: starts a window move on a primary press inside an
//! element marked data-drag-region (not on controls or inside data-no-drag).
extern const char* const kDragRegionScript;

}  // namespace mv::shell
