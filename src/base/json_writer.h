#pragma once
// JSON text in the form the stored formats use: keys in the record's own order, "<", ">" and
// "&" (and U+2028, U+2029) escaped as \u003c-style sequences, invalid UTF-8 replaced by
// U+FFFD, optionally indented by a fixed string per level.
#include <string>

#include <nlohmann/json.hpp>

namespace mv::json {

struct WriteOptions {
  int indent = -1;          // spaces per level; -1 writes compact text
  bool escapeHTML = true;   // "<", ">", "&" as \u003c, \u003e, \u0026
};

std::string Dump(const nlohmann::ordered_json& value, const WriteOptions& options = {});
std::string Dump(const nlohmann::json& value, const WriteOptions& options = {});

}  // namespace mv::json
