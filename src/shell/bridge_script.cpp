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

Result<BridgeMessage> ParseBridgeMessage(std::string_view jsonText) {
  json msg = json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded() || !msg.is_object()) return Fail("页面消息不是 JSON 对象", ErrorCode::Invalid);
  if (auto drag = msg.find("drag"); drag != msg.end() && drag->is_boolean() && drag->get<bool>()) return DragMessage{};
  auto id = msg.find("id");
  if (id == msg.end() || !(id->is_number() || id->is_string()))
    return Fail("页面调用缺少数字或字符串编号（id）", ErrorCode::Invalid);
  auto op = msg.find("op");
  if (op == msg.end() || !op->is_string()) return Fail("页面调用缺少操作名", ErrorCode::Invalid);
  CallMessage call{*id, op->get<std::string>(), json::array()};
  if (auto args = msg.find("args"); args != msg.end() && !args->is_null()) call.args = *args;
  return call;
}

std::string JsLiteral(const json& value) {
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  // U+2028 and U+2029 are valid inside JSON strings but ended string literals in older
  // JavaScript; escaping them costs nothing.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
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

std::string ResolveScript(const json& id, bool ok, const json& valueOrMessage) {
  return fmt::format(
      "(typeof window.__mvBridgeResolve === 'function') ? (window.__mvBridgeResolve({}, {}, {}), true) : false",
      JsLiteral(id), ok ? "true" : "false", JsLiteral(valueOrMessage));
}

std::string EventScript(std::string_view name, const json& data) {
  return fmt::format(
      "(typeof window.__mvBridgeEvent === 'function') ? (window.__mvBridgeEvent({}, {}), true) : false",
      JsLiteral(json(std::string(name))), JsLiteral(data));
}

}  // namespace mv::shell
