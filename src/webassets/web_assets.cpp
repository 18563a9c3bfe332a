/*
 * Finds embedded files by exact, case-sensitive path, scanning the whole table once the query or
 * fragment has been cut off.
 */
#include "webassets/web_assets.h"

#include <string>

namespace mv::webassets {

const Asset* Find(std::string_view path) {
  size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.front() != '/') return nullptr;
  // Refuses parent segments in the middle or at the end, while a name like "/a..b" passes.
  if (path.find("/../") != std::string_view::npos || path.ends_with("/..")) return nullptr;
  for (const Asset& a : All())
    if (a.path == path) return &a;
  return nullptr;
}

// Gives an empty view when no icon is embedded.
std::string_view AppIcon() {
  const Asset* icon = Find("/appicon.png");
  return icon ? icon->bytes : std::string_view();
}

}  // namespace mv::webassets
