#pragma once
// The WebView2 transport of the page bridge (see bridge_protocol.md): what the page posts with
// window.chrome.webview.postMessage and what the host posts back as JSON. Calls go to the
// dispatcher (bridge/call_dispatcher.h) like every host's; the drag messages are this window's.
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "bridge/call_dispatcher.h"
#include "shell_win/drag_regions.h"

namespace mv::shellwin {

//! {"drag": true, "x": 12, "y": 30}: a primary press at a point of the page (CSS pixels).
struct DragStart {
  double x = 0;
  double y = 0;
};

//! {"dragRegions": {"drag": [[x, y, w, h], ...], "noDrag": [...]}}: the page's layout changed.
struct RegionsChanged {
  DragRegions regions;
};

using WebMessage = std::variant<bridge::PageCall, DragStart, RegionsChanged>;

//! Decodes one posted message (its JSON text, as WebView2 hands it over). A message that
//! cannot be answered (not JSON, no usable id) fails.
Result<WebMessage> DecodeWebMessage(std::string_view jsonText);

//! {"event": name, "data": data}
nlohmann::json EventMessage(std::string_view name, const nlohmann::json& data);

//! The JSON text posted to the page (invalid UTF-8 replaced).
std::string MessageText(const nlohmann::json& message);

}  // namespace mv::shellwin
