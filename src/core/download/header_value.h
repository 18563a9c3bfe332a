#pragma once
// The value of one raw HTTP header line as libcurl hands it over ("ETag: \"abc\"\r\n").
#include <string>
#include <string_view>

namespace mv::fetch {

//! line without its first nameLength bytes (the name and the colon), spaces and the line end
//! trimmed.
inline std::string HeaderValue(std::string_view line, size_t nameLength) {
  std::string_view v = line.substr(std::min(nameLength, line.size()));
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
  return std::string(v);
}

}  // namespace mv::fetch
