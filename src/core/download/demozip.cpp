#include "core/download/demozip.h"

#include <curl/curl.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/files.h"

namespace mv::demozip {

namespace {

// Reserved for examples (RFC 2606): no real server answers them or their subdomains.
constexpr std::string_view kPlaceholderDomains[] = {"example.invalid", "example.com"};

// The host as the fetch would resolve it (curl's own parser, a missing scheme guessed as the
// fetch guesses it); "" for an address curl cannot parse, which the fetch then refuses itself.
std::string hostOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_DEFAULT_SCHEME) != CURLUE_OK)
    return "";
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, CURLU_URLDECODE) != CURLUE_OK || !host) return "";
  std::string out = host;
  curl_free(host);
  return out;
}

}  // namespace

bool IsPlaceholderURL(const std::string& url) {
  std::string host = text::AsciiLower(hostOf(text::TrimSpace(url)));
  // A final dot names the same host.
  if (host.ends_with('.')) host.pop_back();
  for (std::string_view domain : kPlaceholderDomains) {
    if (host == domain) return true;
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

Result<void> writeZipFile(zip_t* archive, const std::string& entryName, const std::string& text) {
  // The source takes ownership of a malloc'd copy and frees it when the archive is closed.
  void* copy = std::malloc(std::max<size_t>(text.size(), 1));
  if (!copy) return Fail(fmt::format("生成演示包失败：{}：内存不足", entryName), ErrorCode::Io);
  std::memcpy(copy, text.data(), text.size());
  zip_source_t* src = zip_source_buffer(archive, copy, text.size(), 1);
  if (!src) {
    std::free(copy);
    return Fail(fmt::format("生成演示包失败：{}：{}", entryName, zip_strerror(archive)), ErrorCode::Io);
  }
  zip_int64_t index = zip_file_add(archive, entryName.c_str(), src, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(src);
    return Fail(fmt::format("生成演示包失败：{}：{}", entryName, zip_strerror(archive)), ErrorCode::Io);
  }
  auto i = static_cast<zip_uint64_t>(index);
  // No time stamp and no mode, so that the same input always gives the same bytes.
  if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 || zip_file_set_dostime(archive, i, 0, 0, 0) != 0 ||
      zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_DOS, 0) != 0)
    return Fail(fmt::format("生成演示包失败：{}：{}", entryName, zip_strerror(archive)), ErrorCode::Io);
  return {};
}

Result<void> EnsureDemoZip(const std::string& path, const std::string& componentID, const std::string& name) {
  {
    // A fresh file: a link left under the cache name is removed, never written through.
    auto [parent, fileName] = platform::SplitLast(path);
    platform::FileHandle folder =
        MV_TRY(platform::OpenFolderLinkSafe(parent.empty() ? "." : parent, platform::MissingFolders::Create));
    MV_TRY(MV_TRY(platform::CreateFileIn(folder, fileName, 0666)).Close());
  }

  int zerr = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    std::string text = fmt::format("zip {}: {}", path, zip_error_strerror(&e));
    zip_error_fini(&e);
    return Fail(text, ErrorCode::Io);
  }

  std::string entryID = componentID;
  std::replace(entryID.begin(), entryID.end(), '/', '-');
  std::string readme = fmt::format(
      "Morvelant demo package for {} ({}).\nReplace URL in manifest with real CDN for production.\n", name,
      componentID);
  for (auto [entry, text] : {std::pair{std::string("README-Morvelant.txt"), readme},
                             std::pair{entryID + ".placeholder.txt", std::string("placeholder binary marker\n")}}) {
    if (auto r = writeZipFile(archive, entry, text); !r) {
      zip_discard(archive);
      return r;
    }
  }
  if (zip_close(archive) != 0) {
    std::string text = fmt::format("zip {}: {}", path, zip_strerror(archive));
    zip_discard(archive);
    return Fail(text, ErrorCode::Io);
  }
  return {};
}

}  // namespace mv::demozip
