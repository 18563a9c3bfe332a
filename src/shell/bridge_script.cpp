/*
 * Builds the JavaScript that the window runs in its page and recognises the page's drag messages.
 * The injected script posts {drag: true}, which IsDragMessage picks out from the calls. In the
 * other direction, AnswerScript and EventScript pass their values through JsLiteral before placing
 * them in the script text.
 */
#include "shell/bridge_script.h"

#include <fmt/format.h>

namespace mv::shell {

using nlohmann::json;

const char* const kDragRegionScript = R"JS((function () {
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mvBridge;
  if (!handler) return;
  document.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || e.detail > 1 || !(e.target instanceof Element)) return;
    if (e.target.closest("button, a, input, select, textarea, [data-no-drag]")) return;
    if (!e.target.closest("[data-drag-region]")) return;
    e.preventDefault();
    handler.postMessage({ drag: true });
  }, true);
})();)JS";

bool IsDragMessage(const json& message) {
  // The type is tested before get, which would throw on a mismatch: {"drag": "true"} is simply not
  // a drag.
  auto drag = message.find("drag");
  return drag != message.end() && drag->is_boolean() && drag->get<bool>();
}

std::string JsLiteral(const json& value) {
  // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  // U+2028 and U+2029 are valid inside JSON strings but ended string literals in older
  // JavaScript; escaping them costs nothing.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      // Together with the loop's own step this passes the three bytes of the separator.
      i += 2;
    } else if (text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string AnswerScript(const json& answer) {
  return fmt::format(
      "(typeof window.__mvBridgeAnswer === 'function') ? (window.__mvBridgeAnswer({}), true) : false",
      JsLiteral(answer));
}

std::string EventScript(std::string_view name, const json& data) {
  return fmt::format(
      "(typeof window.__mvBridgeEvent === 'function') ? (window.__mvBridgeEvent({}, {}), true) : false",
      JsLiteral(json(std::string(name))), JsLiteral(data));
}

}  // namespace mv::shell
