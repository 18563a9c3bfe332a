#pragma once
// The page's files for the WebView2 window: answered from the executable's embedded assets
// on a private host name that never resolves, so no file is written out and no port opened.
#include <string>
#include <string_view>

namespace mv::shellwin {

inline constexpr std::string_view kPageOrigin = "https://app.morvelant.invalid";
//! What the web view's resource filter is given: every address of the page's origin.
inline constexpr std::string_view kPageFilter = "https://app.morvelant.invalid/*";

struct PageResponse {
  int status = 404;
  std::string reason;   // "OK", "Not Found"
  std::string headers;  // "Name: value" lines joined with CRLF
  std::string_view body;
};

//! True when uri lies on the page's origin (its host exactly, any path).
bool OnPageOrigin(std::string_view uri);
//! The answer for one request of the page: the embedded file with its content type, or 404
//! (also for an address outside the page's origin).
PageResponse ServePage(std::string_view uri);

}  // namespace mv::shellwin
