#include "shell_win/page_resources.h"

#include "webassets/web_assets.h"

namespace mv::shellwin {

bool OnPageOrigin(std::string_view uri) {
  return uri.starts_with(kPageOrigin) &&
         (uri.size() == kPageOrigin.size() || uri[kPageOrigin.size()] == '/');
}

PageResponse ServePage(std::string_view uri) {
  PageResponse r;
  const webassets::Asset* asset = OnPageOrigin(uri) ? webassets::Find(uri.substr(kPageOrigin.size())) : nullptr;
  if (!asset) {
    r.status = 404;
    r.reason = "Not Found";
    r.headers = "Content-Type: text/plain; charset=utf-8";
    r.body = "not found";
    return r;
  }
  r.status = 200;
  r.reason = "OK";
  // The page's files change only with the program; nosniff keeps each file to its own type.
  r.headers = "Content-Type: " + std::string(asset->contentType) + "\r\nX-Content-Type-Options: nosniff";
  r.body = asset->bytes;
  return r;
}

}  // namespace mv::shellwin
