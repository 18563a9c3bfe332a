/*
 * Translates between the JSON text exchanged with the page and typed values. Decoding tries a drag
 * press first, then a region report, and treats anything else as a bridge call; encoding wraps an
 * event and turns JSON into text.
 */
#include "shell_win/web_message_codec.h"

namespace mv::shellwin {

using nlohmann::json;

namespace {

Result<double> number(const json& msg, const char* key) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_number()) return Fail(std::string("页面消息缺少数值：") + key,
                                                       ErrorCode::Invalid);
  return it->get<double>();
}

// A missing or null key gives an empty list, but one bad entry, such as [0, 0, 10], fails the
// whole list instead of being skipped.
Result<std::vector<Rect>> rects(const json& regions, const char* key) {
  std::vector<Rect> out;
  auto it = regions.find(key);
  if (it == regions.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(std::string("拖动区域：") + key + " 不是列表", ErrorCode::Invalid);
  for (const json& r : *it) {
    if (!r.is_array() || r.size() != 4) return Fail("拖动区域：矩形不是 [x, y, w, h]", ErrorCode::Invalid);
    Rect rect;
    double* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    for (size_t i = 0; i < 4; ++i) {
      if (!r[i].is_number()) return Fail("拖动区域：矩形不是 [x, y, w, h]", ErrorCode::Invalid);
      *fields[i] = r[i].get<double>();
    }
    out.push_back(rect);
  }
  return out;
}

}  // namespace

Result<WebMessage> DecodeWebMessage(std::string_view jsonText) {
  const json msg = MV_TRY(bridge::ParseMessage(jsonText));
  // Only a true boolean counts as a press: {"drag": false} or {"drag": 1} goes on to the checks
  // below.
  if (auto drag = msg.find("drag"); drag != msg.end() && drag->is_boolean() && drag->get<bool>()) {
    const double x = MV_TRY(number(msg, "x"));
    const double y = MV_TRY(number(msg, "y"));
    return DragStart{x, y};
  }
  if (auto regions = msg.find("dragRegions"); regions != msg.end()) {
    if (!regions->is_object()) return Fail("拖动区域不是对象", ErrorCode::Invalid);
    RegionsChanged changed;
    changed.regions.drag = MV_TRY(rects(*regions, "drag"));
    changed.regions.noDrag = MV_TRY(rects(*regions, "noDrag"));
    return changed;
  }
  return MV_TRY(bridge::DecodeCall(msg));
}

json EventMessage(std::string_view name, const json& data) { return json{{"event", name}, {"data", data}}; }

// An indent of -1 writes everything on one line; the replace handler keeps dump from throwing on
// invalid UTF-8.
std::string MessageText(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace mv::shellwin
