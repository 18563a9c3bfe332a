#pragma once
// Lenient reading of JSON objects into plain records, the way the catalogue, the version
// stamps and IDEA's product information are read: a key matches its field exactly, else
// without regard to letter case; unknown keys are ignored; a missing key or null leaves the
// field as it was; a value of the wrong JSON type, or a number that does not fit the field,
// fails the whole read. The first failure is kept and every later read becomes a no-op.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace mv::json {

//! Parses text; a syntax error becomes an Error with ErrorCode::Invalid.
Result<nlohmann::json> ParseText(std::string_view text);

//! The value stored under key: exact match first, else the first match under Unicode simple
//! case folding. Null when object is not an object or has no such key.
const nlohmann::json* FindKey(const nlohmann::json& object, std::string_view key);

class Reader {
 public:
  //! what names the record type in error messages ("Manifest"). A JSON null reads as an
  //! empty record; any other non-object fails.
  Reader(const nlohmann::json& object, std::string what);

  void Read(std::string_view key, std::string& out);
  void Read(std::string_view key, bool& out);
  void Read(std::string_view key, int64_t& out) { ReadInteger(key, out); }
  void Read(std::string_view key, int32_t& out) { ReadInteger(key, out); }
  void Read(std::string_view key, double& out);
  //! A list of strings; null elements read as "".
  void Read(std::string_view key, std::vector<std::string>& out);

  //! A nested record; readRecord fills it from its own Reader.
  template <typename T>
  void ReadObject(std::string_view key, T& out, const std::function<void(Reader&, T&)>& readRecord) {
    const nlohmann::json* v = lookup(key);
    if (!v) return;
    Reader nested(*v, path(key));
    readRecord(nested, out);
    adopt(nested);
  }

  //! An optional nested record: null or missing leaves it empty.
  template <typename T>
  void ReadOptional(std::string_view key, std::optional<T>& out,
                    const std::function<void(Reader&, T&)>& readRecord) {
    const nlohmann::json* v = lookup(key);
    if (!v) return;
    T value = out.value_or(T{});
    Reader nested(*v, path(key));
    readRecord(nested, value);
    if (adopt(nested)) out = std::move(value);
  }

  //! A list of records; null elements read as empty records.
  template <typename T>
  void ReadList(std::string_view key, std::vector<T>& out, const std::function<void(Reader&, T&)>& readRecord) {
    const nlohmann::json* v = lookup(key);
    if (!v) return;
    if (!v->is_array()) return mismatch(key, *v, "array");
    std::vector<T> items;
    items.reserve(v->size());
    for (const nlohmann::json& element : *v) {
      T item{};
      Reader nested(element, path(key));
      readRecord(nested, item);
      if (!adopt(nested)) return;
      items.push_back(std::move(item));
    }
    out = std::move(items);
  }

  bool Ok() const { return !error_; }
  //! The first failure, or success.
  Result<void> Finish() const;

 private:
  template <typename Int>
  void ReadInteger(std::string_view key, Int& out) {
    const nlohmann::json* v = lookup(key);
    if (!v) return;
    if (v->is_number_integer()) {
      if (v->is_number_unsigned()) {
        auto u = v->get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
          out = static_cast<Int>(u);
          return;
        }
      } else {
        auto s = v->get<int64_t>();
        if (s >= std::numeric_limits<Int>::min() && s <= std::numeric_limits<Int>::max()) {
          out = static_cast<Int>(s);
          return;
        }
      }
      return outOfRange(key, *v, sizeof(Int) == 8 ? "int64" : "int32");
    }
    if (v->is_number_float()) return outOfRange(key, *v, sizeof(Int) == 8 ? "int64" : "int32");
    mismatch(key, *v, "number");
  }

  // Null when the read already failed, the key is missing or its value is null.
  const nlohmann::json* lookup(std::string_view key) const;
  std::string path(std::string_view key) const;
  void mismatch(std::string_view key, const nlohmann::json& value, std::string_view wanted);
  void outOfRange(std::string_view key, const nlohmann::json& value, std::string_view type);
  bool adopt(const Reader& nested);

  const nlohmann::json* object_ = nullptr;
  std::string what_;
  std::optional<Error> error_;
};

}  // namespace mv::json
