/*
 * Fills a console home's cache with package copies and writes JSON stamps that name them.
 * SeedDevImage stamps the image folder first, then derives the home from that folder's path and
 * copies the package under cache, kind and version. SeedSignedIpa starts from a given home, copies
 * and unpacks the package there and stamps last. Both pass the version through the same fallback
 * and sanitizing, so they spell its folder alike. A failing step ends the seed and leaves what
 * earlier steps wrote.
 */
#include "core/devimage/onesetup_cache.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/archive/extract.h"
#include "base/json_writer.h"
#include "core/devimage/onesetup_files.h"
#include "base/text.h"
#include "platform/safe_remove.h"

namespace mv::onesetupcache {
namespace {

using pathrules::PathStyle;

std::string versionText(std::string_view version) {
  std::string v = text::TrimSpace(version);
  return v.empty() ? "unknown" : v;
}

}  // namespace

std::string CacheRoot(std::string_view home, PathStyle style) {
  std::string trimmed = text::TrimSpace(home);
  if (trimmed.empty()) return "cache";
  return pathrules::Join(pathrules::Clean(trimmed, style), "cache", style);
}

std::string CenterHomeFromDDIDir(std::string_view folder, PathStyle style) {
  std::string path = pathrules::CleanedForm(folder, style);
  if (path.empty() || path == ".") return "";
  const std::string sep(1, pathrules::Separator(style));
  const std::array<std::string, 2> suffixes = {
      pathrules::Join({"relaydir", "config", "DeveloperDiskImage"}, style),
      pathrules::Join({"config", "DeveloperDiskImage"}, style),
  };
  // The longer layout is tried first because the shorter one is also its tail: in the other order
  // /h/relaydir/config/DeveloperDiskImage would answer /h/relaydir instead of /h.
  for (const std::string& suffix : suffixes) {
    // The separator in front keeps /h/myconfig/DeveloperDiskImage from matching the config layout.
    if (path != suffix && !path.ends_with(sep + suffix)) continue;
    std::string rest = path.substr(0, path.size() - suffix.size());
    if (!rest.empty() && pathrules::IsSeparator(rest.back(), style)) rest.pop_back();
    return pathrules::Clean(rest, style);
  }
  if (pathrules::Base(path, style) != "DeveloperDiskImage") return "";
  // Other layouts go up two levels: /h/data/DeveloperDiskImage gives /h, and
  // /h/relaydir/data/DeveloperDiskImage gives /h as well, one level further up.
  std::string grandparent = pathrules::Dir(pathrules::Dir(path, style), style);
  if (pathrules::Base(grandparent, style) == "relaydir") return pathrules::Dir(grandparent, style);
  return grandparent;
}

std::string StampText(std::string_view id, std::string_view version, std::string_view md5) {
  // ordered_json keeps the keys in the order they are set; the plain json type would sort them by
  // name.
  nlohmann::ordered_json stamp;
  stamp["id"] = text::TrimSpace(id);
  stamp["version"] = versionText(version);
  stamp["md5"] = text::TrimSpace(md5);
  return mv::json::Dump(stamp);
}

Result<void> WriteStamp(const std::string& folder, std::string_view id, std::string_view version,
                        std::string_view md5) {
  std::string dir = text::TrimSpace(folder);
  if (dir.empty()) return Fail("empty stamp dir", ErrorCode::Invalid);
  MV_TRY(makeDirs(dir));
  return writeFileWhole(pathrules::Join(dir, kStampFileName), StampText(id, version, md5));
}

Result<void> SeedDevImage(const std::string& folder, const std::string& package, std::string_view version,
                          std::string_view md5) {
  if (auto stamped = WriteStamp(folder, kDiskImageID, version, md5); !stamped)
    return Fail(Error::Wrap("write ddi stamp: ", stamped.error()));
  std::string home = CenterHomeFromDDIDir(folder);
  // Without a console home there is no cache to fill, and the stamp alone counts as success.
  if (home.empty()) return {};
  return copyArchiveToVersionCache(CacheRoot(home), kDiskImageKind, package, version);
}

Result<void> copyArchiveToVersionCache(const std::string& cacheRoot, std::string_view kind, const std::string& package,
                                       std::string_view version) {
  std::string versionDir = pathrules::Join({cacheRoot, kind, versionFolderName(version)});
  MV_TRY(makeDirs(versionDir));
  // The copy keeps the package's own file name, so differently named packages of one version lie
  // side by side.
  return copyIntoDir(package, versionDir);
}

Result<void> SeedSignedIpa(const std::string& home, const std::string& package, std::string_view version,
                           std::string_view md5) {
  if (text::TrimSpace(home).empty()) return Fail("empty center home", ErrorCode::Invalid);
  const std::string text = versionText(version);
  const std::string versionDir = pathrules::Join({CacheRoot(home), kSignedIpaKind, sanitize(text)});
  MV_TRY(makeDirs(versionDir));
  MV_TRY(copyIntoDir(package, versionDir));

  // The extract folder is emptied without following any link planted in it.
  (void)platform::RemoveTreeBeneath(versionDir, "extract");
  const std::string extractDir = pathrules::Join(versionDir, "extract");
  MV_TRY(makeDirs(extractDir));
  if (auto unpacked = extractForOnesetup(package, extractDir); !unpacked)
    return Fail(Error::Wrap("extract signed ipa cache: ", unpacked.error()));
  // Stamped last, so a failed copy or unpack writes no stamp for this package.
  return WriteStamp(versionDir, kSignedIpaID, text, md5);
}

Result<void> SeedSignedIpaMany(const std::vector<std::string>& homes, const std::string& package,
                               std::string_view version, std::string_view md5) {
  Result<void> first;
  for (const std::string& raw : homes) {
    std::string home = text::TrimSpace(raw);
    if (home.empty()) continue;
    // The test of first keeps a later failure from replacing the one already held; the loop goes
    // on either way.
    if (auto seeded = SeedSignedIpa(home, package, version, md5); !seeded && first) first = std::move(seeded);
  }
  return first;
}

Result<void> copyIntoDir(const std::string& package, const std::string& folder) {
  std::string name = pathrules::Base(package);
  // A root's base is its separator alone: '\\' on Windows.
  if (name.empty() || name == "." || (name.size() == 1 && pathrules::IsSeparator(name[0])))
    return Fail("invalid archive name", ErrorCode::Invalid);
  return copyFile(package, pathrules::Join(folder, name));
}

Result<void> extractForOnesetup(const std::string& package, const std::string& folder) {
  // An IPA is itself a zip, so it is set apart by its ending before the unpacking could open it
  // up.
  if (text::EndsWithIgnoringCase(package, ".ipa")) return copyIntoDir(package, folder);
  auto unpacked = archives::ExtractWithProgress(package, folder, nullptr);
  if (unpacked) return {};
  // A kind that cannot be unpacked is kept as it is for the console to deal with.
  if (unpacked.error().Is(ErrorCode::Unsupported)) return copyIntoDir(package, folder);
  return unpacked;
}

std::string sanitize(std::string_view text) {
  std::string in = text::TrimSpace(text);
  std::string out;
  out.reserve(in.size());
  // A pair of dots is consumed whole: "1..2" gives "1_2" and "..." gives "_.", while "17.4" stays
  // as it is. Neither a separator nor ".." is left, so the name cannot climb out of its parent
  // folder.
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '/' || c == '\\' || c == ':') {
      out += '_';
    } else if (c == '.' && i + 1 < in.size() && in[i + 1] == '.') {
      out += '_';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// For example, " 17.4/b " gives "17.4_b".
std::string versionFolderName(std::string_view version) { return sanitize(versionText(version)); }

}  // namespace mv::onesetupcache
