/*
 * Keeps small stamp files that record which version is installed in a folder and, optionally,
 * where it went. Reading, writing and removing all derive the file name through
 * installedVersionPathFor, so a stamp is found again only under an equivalent key. Writing reads
 * the previous stamp first to carry its path over, then replaces the file as a whole.
 */
#include "core/install/installed_version.h"

#include <optional>
#include <system_error>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/path_rules.h"
#include "platform/files.h"

namespace mv::installedversion {
namespace {

constexpr std::string_view kStampName = ".mv_installed_version";
// Stamps hold a version and a path; anything larger is not a stamp we wrote and is not
// worth holding in memory.
constexpr size_t kMaxStampBytes = 1 << 20;

// Accepts both forms writeInstalledStamp produces, told apart by a leading brace. Text that starts
// with a brace but cannot be parsed or read as a record is kept whole as the version, with no
// path.
installedStamp parseStamp(const std::string& raw) {
  const std::string content = text::TrimSpace(raw);
  if (content.empty()) return {};
  if (content.front() == '{') {
    if (auto doc = json::ParseText(content)) {
      installedStamp stamp;
      json::Reader reader(*doc, "installedStamp");
      reader.Read("version", stamp.Version);
      reader.Read("install_path", stamp.InstallPath);
      if (reader.Ok())
        return {text::TrimSpace(stamp.Version), text::TrimSpace(stamp.InstallPath)};
    }
  }
  return {content, ""};
}

std::optional<installedStamp> readStampFile(const std::string& path) {
  auto content = platform::ReadWholeFile(path, kMaxStampBytes);
  if (!content) return std::nullopt;
  return parseStamp(*content);
}

}  // namespace

std::string sanitizeVersionKey(std::string_view key) {
  const std::string trimmed = text::TrimSpace(key);
  std::string out;
  // DecodeRune moves i past a whole code point, so a multi-byte character becomes one underscore.
  // Separators are replaced too: a/b becomes a_b, which keeps the stamp a single file name
  // directly in the folder.
  for (size_t i = 0; i < trimmed.size();) {
    const char32_t c = text::DecodeRune(trimmed, i);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

std::string installedVersionPathFor(std::string_view folder, std::string_view key) {
  const std::string sanitised = sanitizeVersionKey(key);
  if (sanitised.empty()) return pathrules::Join(folder, kStampName);
  return pathrules::Join(folder, std::string(kStampName) + "." + sanitised);
}

installedStamp readInstalledStamp(std::string_view folder, std::string_view key) {
  if (text::TrimSpace(folder).empty()) return {};
  // A stamp that exists but has no path is returned as it is; the general stamp does not fill in
  // its missing fields.
  if (auto stamp = readStampFile(installedVersionPathFor(folder, key))) return *stamp;
  if (!key.empty())
    if (auto general = readStampFile(installedVersionPathFor(folder, ""))) return *general;
  return {};
}

Result<void> writeInstalledStamp(std::string_view folder, std::string_view key, std::string_view version,
                                 std::string_view installPath) {
  const std::string dir = text::TrimSpace(folder);
  if (dir.empty()) return {};
  MV_TRY(platform::OpenFolderLinkSafe(dir, platform::MissingFolders::Create));

  std::string v = text::TrimSpace(version);
  std::string path = text::TrimSpace(installPath);
  // Must happen before the file is replaced. Since the read falls back to the general stamp, the
  // first keyed stamp can inherit the path recorded there.
  if (path.empty()) path = readInstalledStamp(dir, key).InstallPath;
  // Without this, a plain stamp would hold only a newline and read back as having no version.
  if (v.empty()) v = "unknown";

  std::string content;
  // A keyed stamp is a JSON record even without a path; the plain form is left to the general
  // stamp.
  if (!path.empty() || !key.empty()) {
    nlohmann::ordered_json record;
    record["version"] = v;
    if (!path.empty()) record["install_path"] = path;
    content = json::Dump(record, {.indent = 2, .escapeHTML = true}) + "\n";
  } else {
    content = v + "\n";
  }
  // Renamed over the old stamp: a link planted under the stamp's name is replaced, not followed.
  return platform::ReplaceFileDurably(installedVersionPathFor(dir, key), content);
}

void clearInstalledStamp(std::string_view folder, std::string_view key) {
  const std::string dir = text::TrimSpace(folder);
  if (dir.empty()) return;
  // Through the folder's handle, like every removal: a link planted above the stamp is not followed.
  (void)platform::RemoveFile(installedVersionPathFor(dir, key));
}

Result<void> dropInstalledStamp(std::string_view folder, std::string_view key) {
  const std::string dir = text::TrimSpace(folder);
  if (dir.empty()) return {};
  // The folder and the file name are passed separately; Base recovers the full stamp name because
  // the sanitised key contains no separator.
  return platform::RemoveFileDurably(dir, pathrules::Base(installedVersionPathFor(dir, key)));
}

bool versionsDiffer(std::string_view local, std::string_view catalogue) {
  const std::string l = text::TrimSpace(local), c = text::TrimSpace(catalogue);
  // Tested before the local version, so two blank versions do not count as different. Beyond that
  // there is no ordering: 1.2 against 1.2.0 differs, and so does an older catalogue version.
  if (c.empty()) return false;
  if (l.empty()) return true;
  return !text::EqualFold(l, c);
}

}  // namespace mv::installedversion
