#include "base/json_writer.h"

namespace mv::json {

namespace {

// The library writes these characters raw; they can only occur inside strings, so a pass over
// the whole text cannot touch the structure.
std::string escapeSpecials(const std::string& text, bool escapeHTML) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (escapeHTML && c == '<') {
      out += "\\u003c";
    } else if (escapeHTML && c == '>') {
      out += "\\u003e";
    } else if (escapeHTML && c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

template <typename Json>
std::string dumpAny(const Json& value, const WriteOptions& options) {
  std::string text = value.dump(options.indent, ' ', false, nlohmann::json::error_handler_t::replace);
  return escapeSpecials(text, options.escapeHTML);
}

}  // namespace

std::string Dump(const nlohmann::ordered_json& value, const WriteOptions& options) { return dumpAny(value, options); }
std::string Dump(const nlohmann::json& value, const WriteOptions& options) { return dumpAny(value, options); }

}  // namespace mv::json
