/*
 * Sorts packages by how their file name ends and has a zip made beside those of a convertible
 * kind. A name is cut to its last element, lower-cased and matched against one suffix table; the
 * stem, the URL form and the conversion build on that result. Only EnsureZipPackage starts work on
 * files, the rest handle strings.
 */
#include "core/archive/package_kind.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <curl/curl.h>

#include "core/archive/convert_to_zip.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "core/archive/entry_path.h"

namespace mv::archives {
namespace {

// Tried in this order: the first suffix a name ends with wins, so two-part forms come first.
constexpr std::array<std::string_view, 10> kKnownExts = {".tar.xz", ".tar.gz", ".tar.zst", ".tar.bz2", ".txz",
                                                        ".tgz",    ".zip",    ".exe",     ".zst",     ".xz"};

std::string_view Trim(std::string_view s) { return text::TrimAsciiSpace(s); }

std::string LastElement(std::string_view name) {
  std::string s(Trim(name));
  // Backslashes count as separators on every system, so "a\b.zip" gives "b.zip".
  std::replace(s.begin(), s.end(), '\\', '/');
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty()) return Trim(name).empty() ? "." : "/";
  auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string Lower(std::string_view s) { return text::AsciiLower(s); }

// The decoded path of a URL, or the text before any "#" when it does not parse as one.
std::string UrlPath(const std::string& url) {
  std::string path = url.substr(0, url.find('#'));
  CURLU* h = curl_url();
  if (!h) return path;
  char* part = nullptr;
  // This only parses, without any network access; the flag also lets schemes through that libcurl
  // cannot transfer.
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(h, CURLUPART_PATH, &part, CURLU_URLDECODE) == CURLUE_OK && part) {
    path = part;
  }
  // The part belongs to libcurl and is freed after the copy; it is still null when parsing failed,
  // which curl_free accepts.
  curl_free(part);
  curl_url_cleanup(h);
  return path;
}

}  // namespace

std::string PackageExt(std::string_view name) {
  std::string last = Lower(LastElement(name));
  for (std::string_view ext : kKnownExts)
    if (last.ends_with(ext)) return std::string(ext);
  // Any last dot counts here, even one in a version: "app-1.2" gives ".2", and so the stem
  // "app-1".
  auto dot = last.rfind('.');
  return dot == std::string::npos ? std::string() : last.substr(dot);
}

std::string PackageStem(std::string_view name) {
  std::string last = LastElement(name);
  std::string ext = PackageExt(last);
  // Lower-casing ASCII keeps the length, so the cut fits the original letters: "JDK.Tar.XZ" loses
  // seven characters and leaves "JDK".
  return last.substr(0, last.size() - ext.size());
}

std::string PackageExtFromURL(std::string_view url) {
  std::string trimmed(Trim(url));
  if (trimmed.empty()) return ".zip";
  std::string path = UrlPath(trimmed);
  // The text UrlPath falls back to still carries its query, which would hide the suffix.
  if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
  std::string ext = PackageExt(path);
  // Short forms become the long ones, so one kind is stored under one extension.
  if (ext == ".txz") return ".tar.xz";
  if (ext == ".tgz") return ".tar.gz";
  if (std::find(kKnownExts.begin(), kKnownExts.end(), ext) != kKnownExts.end()) return ext;
  return ".zip";
}

std::string SiblingZip(std::string_view path) {
  std::string p(path);
  std::string stem = PackageStem(p);
  // A Windows path's folder may end at a backslash: the zip goes there too, not into the
  // working folder.
  if (pathrules::NativeStyle() == pathrules::PathStyle::Windows) {
    auto last = p.find_last_of("/\\");
    if (last != std::string::npos && p[last] == '\\') return p.substr(0, last + 1) + stem + ".zip";
  }
  // "/jdk.tar.xz" gives "//jdk.zip" and "jdk.tar.xz" gives "./jdk.zip" before CleanPath.
  auto slash = p.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  return CleanPath(dir + "/" + stem + ".zip");
}

// Expects the form PackageExt returns, lower case with its dot: ".XZ" does not match.
bool IsConvertibleExt(std::string_view ext) {
  return ext == ".xz" || ext == ".txz" || ext == ".zst" || ext == ".tar.xz" || ext == ".tar.zst";
}

Result<std::string> EnsureZipPackage(std::string_view path, const Progress& progress) {
  std::string_view trimmed = Trim(path);
  if (trimmed.empty()) return Fail("路径为空", ErrorCode::Invalid);
  std::string cleaned = CleanPath(trimmed);
  std::string ext = PackageExt(cleaned);
  if (ext == ".exe" || ext == ".zip") return cleaned;
  if (!IsConvertibleExt(ext)) return cleaned;
  std::string target = SiblingZip(cleaned);
  // A failed conversion returns its error, never the path of the target.
  MV_TRY(ConvertArchiveToZip(cleaned, target, progress));
  return target;
}

}  // namespace mv::archives
