#pragma once
// The page's files carried inside the executable: the page's build (frontend/dist) when it
// existed at build time, otherwise a small placeholder page. Both hosts serve them.
#include <span>
#include <string_view>

namespace mv::webassets {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js", "/appicon.png"
  std::string_view contentType;
  std::string_view bytes;
};

//! Every embedded file, sorted by path.
std::span<const Asset> All();
//! The file at a page path; "" and "/" mean "/index.html"; a query or fragment is ignored.
//! Nullptr when absent (also for paths with ".." segments).
const Asset* Find(std::string_view path);
//! True when the page's build was missing and the placeholder page is embedded instead.
bool IsPlaceholder();
//! The application icon (PNG).
std::string_view AppIcon();

}  // namespace mv::webassets
