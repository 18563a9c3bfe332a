/*
 * Parses JSON text and copies fields out of an object into a caller's variables. Every typed read
 * goes through one lookup, which yields nothing once an error is stored, so callers can issue all
 * their reads in a row and ask Finish once at the end. Nested readers carry the dotted path of
 * their field and hand their error back to the parent.
 */
#include "base/json_reader.h"

#include <fmt/format.h>

#include "base/path_rules.h"

namespace mv::json {

namespace {

std::string_view kindName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::null: return "null";
    default: return "number";
  }
}

}  // namespace

Result<nlohmann::json> ParseText(std::string_view text) {
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Syntax errors and numbers too large for a double (out_of_range) alike. Drop the library's "[json.exception.parse_error.101] " tag; keep the position and reason.
    std::string message = e.what();
    if (auto pos = message.find("] "); message.starts_with("[json.exception") && pos != std::string::npos)
      message.erase(0, pos + 2);
    return Fail("json: " + message, ErrorCode::Invalid);
  }
}

const nlohmann::json* FindKey(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // With {"Name": 1, "name": 2}, the key "name" gives 2 by exact match, while "NAME" falls through
  // to the loop and gives the first match, 1.
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (text::EqualFold(it.key(), key)) return &it.value();
  return nullptr;
}

Reader::Reader(const nlohmann::json& object, std::string what) : what_(std::move(what)) {
  if (object.is_object()) {
    // Only a pointer is kept, so the JSON value must outlive the reader. For null it stays unset
    // without an error, and every lookup then misses.
    object_ = &object;
  } else if (!object.is_null()) {
    error_ = Error(fmt::format("json: cannot unmarshal {} into value of type {}", kindName(object), what_),
                   ErrorCode::Invalid);
  }
}

const nlohmann::json* Reader::lookup(std::string_view key) const {
  if (error_ || !object_) return nullptr;
  const nlohmann::json* v = FindKey(*object_, key);
  if (!v || v->is_null()) return nullptr;
  return v;
}

// Also becomes the name of a nested reader, so errors deeper down read like
// "Manifest.plugins.name".
std::string Reader::path(std::string_view key) const { return fmt::format("{}.{}", what_, key); }

void Reader::mismatch(std::string_view key, const nlohmann::json& value, std::string_view wanted) {
  if (error_) return;
  error_ = Error(fmt::format("json: cannot unmarshal {} into field {} of type {}", kindName(value), path(key), wanted),
                 ErrorCode::Invalid);
}

void Reader::outOfRange(std::string_view key, const nlohmann::json& value, std::string_view type) {
  if (error_) return;
  error_ = Error(fmt::format("json: cannot unmarshal number {} into field {} of type {}", value.dump(), path(key), type),
                 ErrorCode::Invalid);
}

// False also when this reader had failed before; list and optional reads then leave their output
// untouched.
bool Reader::adopt(const Reader& nested) {
  if (nested.error_ && !error_) error_ = nested.error_;
  return !error_;
}

void Reader::Read(std::string_view key, std::string& out) {
  const nlohmann::json* v = lookup(key);
  if (!v) return;
  if (!v->is_string()) return mismatch(key, *v, "string");
  out = v->get<std::string>();
}

void Reader::Read(std::string_view key, bool& out) {
  const nlohmann::json* v = lookup(key);
  if (!v) return;
  if (!v->is_boolean()) return mismatch(key, *v, "bool");
  out = v->get<bool>();
}

void Reader::Read(std::string_view key, double& out) {
  const nlohmann::json* v = lookup(key);
  if (!v) return;
  // Integers pass too: 3 reads as 3.0.
  if (!v->is_number()) return mismatch(key, *v, "float64");
  out = v->get<double>();
}

void Reader::Read(std::string_view key, std::vector<std::string>& out) {
  const nlohmann::json* v = lookup(key);
  if (!v) return;
  if (!v->is_array()) return mismatch(key, *v, "[]string");
  // Collected aside, so a bad element leaves out as it was: ["a", null] gives "a" and "", while
  // ["a", 1] changes nothing.
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const nlohmann::json& element : *v) {
    if (element.is_null()) {
      items.emplace_back();
    } else if (element.is_string()) {
      items.push_back(element.get<std::string>());
    } else {
      return mismatch(key, element, "string");
    }
  }
  out = std::move(items);
}

// Fields read before the failure keep their new values, so a record is complete only when this
// returns success.
Result<void> Reader::Finish() const {
  if (error_) return Fail(*error_);
  return {};
}

}  // namespace mv::json
