/*
 * Turns a PatchContents into JSON text and reads such text back, refusing a list that breaks its
 * rules. Writing copies the fields and checks nothing. Reading takes the old files first, then the
 * unread ones, the directories and the new files, because later stages are checked against sets
 * filled by earlier ones: a file's source is looked up among the old digests, and its path must
 * not be a directory's. The first failure ends the reading, so a caller gets a whole list or an
 * error.
 */
#include "core/patch/contents.h"

#include <limits>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "core/archive/entry_path.h"
#include "core/archive/extract_budget.h"
#include "core/patch/tree.h"

namespace mv::patch {
namespace {

using nlohmann::json;

std::string_view sourceWord(FileSource source) {
  switch (source) {
    case FileSource::Unchanged: return "unchanged";
    case FileSource::Delta: return "delta";
    case FileSource::New: return "new";
  }
  // Reached only by a value outside the enum; the switch has no default.
  return "new";
}

Error invalid(std::string_view why) { return Error(fmt::format("增量包清单无效：{}", why), ErrorCode::Invalid); }

// Upper-case hex is refused because digests are compared as plain strings: one digest written in
// two cases would count as two different contents.
bool isDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A path must be plain and stay inside whatever folder it is joined with, by the same rule
// every archive entry passes.
Result<void> checkPath(const std::string& path) {
  if (!IsPlainRelativePath(path))
    return Fail(Error(fmt::format("增量包清单无效：非法路径 {}", archives::Quote(path)), ErrorCode::PathEscape));
  // The root only gives the path something to be joined with; the target is dropped and just a
  // failure matters.
  MV_TRY(archives::EntryTarget("/patch-root", path, archives::ArchiveKind::Tar));
  return {};
}

template <typename T>
Result<T> field(const json& object, const char* key) {
  auto it = object.find(key);
  // find() on a value that is not an object gives end(), so a list element such as 5 is refused
  // here as lacking the key.
  if (it == object.end()) return Fail(invalid(fmt::format("缺少 {}", key)));
  // nlohmann converts numbers silently (-1 to 2^64-1, 2^32 to 0): an integer field takes only
  // a non-negative integer that fits.
  if constexpr (std::is_integral_v<T>) {
    // For an int field 2147483647 passes and 2147483648 is refused. -1 and 1.0 are not stored as
    // unsigned numbers, so they fail the first test.
    if (!it->is_number_unsigned() || it->template get<std::uint64_t>() > std::numeric_limits<T>::max())
      return Fail(invalid(fmt::format("{} 的类型不对", key)));
  }
  // Integers were settled above; this catches a mismatch such as a number where a string is
  // wanted, so that no JSON exception leaves the parser.
  try {
    return it->template get<T>();
  } catch (const json::exception&) {
    return Fail(invalid(fmt::format("{} 的类型不对", key)));
  }
}

Result<json> array(const json& object, const char* key) {
  json value = MV_TRY(field<json>(object, key));
  if (!value.is_array()) return Fail(invalid(fmt::format("{} 的类型不对", key)));
  return value;
}

}  // namespace

// The sum cannot wrap for a list from ContentsFromJson, which refuses sizes that add up past 64
// bits.
std::uint64_t PatchContents::NewTreeBytes() const {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

std::string ContentsToJson(const PatchContents& manifest) {
  json files = json::array();
  for (const PatchFileEntry& f : manifest.files) {
    json entry = {{"path", f.path}, {"size", f.size}, {"mode", f.mode}, {"sha256", f.sha256},
                  {"source", sourceWord(f.source)}};
    // ContentsFromJson demands "old" for the two other sources and does not look at it for a new
    // file.
    if (f.source != FileSource::New) entry["old"] = f.oldPath;
    files.push_back(std::move(entry));
  }
  json oldFiles = json::array();
  for (const auto& [path, sha] : manifest.oldFiles) oldFiles.push_back({{"path", path}, {"sha256", sha}});
  const json doc = {{"format", kContentsFormat}, {"from", manifest.fromVersion}, {"to", manifest.toVersion},
                    {"files", std::move(files)},  {"dirs", manifest.dirs},       {"old", std::move(oldFiles)},
                    {"old_unread", manifest.oldUnread}};
  // dump() throws on strings that are not UTF-8; ScanTree refuses such file names before they can
  // get here.
  return doc.dump(1);
}

Result<PatchContents> ContentsFromJson(std::string_view text) {
  const json doc = MV_TRY(mv::json::ParseText(text));
  if (!doc.is_object()) return Fail(invalid("不是 JSON 对象"));
  // Checked before the other fields, so a list of another format is reported as such and not as
  // one with missing keys.
  if (MV_TRY(field<int>(doc, "format")) != kContentsFormat) return Fail(invalid("格式版本不受支持"));
  PatchContents m;
  m.fromVersion = MV_TRY(field<std::string>(doc, "from"));
  m.toVersion = MV_TRY(field<std::string>(doc, "to"));

  // Neither tree may hold more entries than an extraction of its package may make.
  const auto maxEntries = static_cast<size_t>(archives::ExtractLimits{}.maxEntries);
  std::unordered_map<std::string, std::string> oldDigest;
  const json oldList = MV_TRY(array(doc, "old"));
  if (oldList.size() > maxEntries) return Fail(invalid("条目过多"));
  for (const json& o : oldList) {
    const std::string path = MV_TRY(field<std::string>(o, "path"));
    const std::string sha = MV_TRY(field<std::string>(o, "sha256"));
    MV_TRY(checkPath(path));
    if (!isDigest(sha)) return Fail(invalid(fmt::format("{} 的 SHA-256 无效", path)));
    // emplace leaves an existing entry alone and returns false, which is how a repeated path
    // shows.
    if (!oldDigest.emplace(path, sha).second) return Fail(invalid(fmt::format("旧文件 {} 重复", path)));
    m.oldFiles.emplace_back(path, sha);
  }
  // Recorded since patches keep what the user put in the product folder; older ones lack it.
  if (doc.contains("old_unread")) {
    const json unread = MV_TRY(array(doc, "old_unread"));
    // Both lists together describe the old tree, so the limit applies to their sum.
    if (oldList.size() + unread.size() > maxEntries) return Fail(invalid("条目过多"));
    std::set<std::string> seen;
    for (const json& u : unread) {
      if (!u.is_string()) return Fail(invalid("old_unread 的类型不对"));
      const std::string path = u.get<std::string>();
      MV_TRY(checkPath(path));
      // An old file is either used or unread: a path in both lists is refused just like one listed
      // twice here.
      if (oldDigest.contains(path) || !seen.insert(path).second)
        return Fail(invalid(fmt::format("旧文件 {} 重复", path)));
      m.oldUnread.push_back(path);
    }
  }

  std::set<std::string> dirs;
  for (const json& d : MV_TRY(array(doc, "dirs"))) {
    if (!d.is_string()) return Fail(invalid("dirs 的类型不对"));
    const std::string path = d.get<std::string>();
    MV_TRY(checkPath(path));
    if (!dirs.insert(path).second) return Fail(invalid(fmt::format("目录 {} 重复", path)));
    m.dirs.push_back(path);
  }

  std::unordered_set<std::string> paths;
  std::uint64_t total = 0;
  const json files = MV_TRY(array(doc, "files"));
  if (files.size() + m.dirs.size() > maxEntries)
    return Fail(invalid("条目过多"));
  for (const json& f : files) {
    PatchFileEntry e;
    e.path = MV_TRY(field<std::string>(f, "path"));
    e.size = MV_TRY(field<std::uint64_t>(f, "size"));
    e.mode = MV_TRY(field<std::uint32_t>(f, "mode"));
    e.sha256 = MV_TRY(field<std::string>(f, "sha256"));
    const std::string source = MV_TRY(field<std::string>(f, "source"));
    MV_TRY(checkPath(e.path));
    // Catches a file that has a directory's path as well as two files with one path; either way a
    // single place in the tree would be claimed twice.
    if (dirs.contains(e.path) || !paths.insert(e.path).second)
      return Fail(invalid(fmt::format("路径 {} 重复", e.path)));
    // JSON holds the mode in decimal: 0755 is 493 and passes, while 04755 (2541) has a bit above
    // 0777 and is refused.
    if (e.mode > 0777) return Fail(invalid(fmt::format("{} 的权限无效", e.path)));
    if (!isDigest(e.sha256)) return Fail(invalid(fmt::format("{} 的 SHA-256 无效", e.path)));
    // Compared by subtraction, since total + size could itself wrap. With total at UINT64_MAX -
    // 10, a size of 10 still fits and 11 is refused.
    if (e.size > UINT64_MAX - total) return Fail(invalid("文件总大小溢出"));
    total += e.size;
    if (source == "new") {
      e.source = FileSource::New;
    } else if (source == "unchanged" || source == "delta") {
      e.source = source == "delta" ? FileSource::Delta : FileSource::Unchanged;
      e.oldPath = MV_TRY(field<std::string>(f, "old"));
      auto old = oldDigest.find(e.oldPath);
      if (old == oldDigest.end()) return Fail(invalid(fmt::format("{} 的来源 {} 不在旧文件列表中", e.path, e.oldPath)));
      // An unchanged file is reused as it is, so both digests must agree. A delta's source is
      // expected to differ and needs only to be listed.
      if (e.source == FileSource::Unchanged && old->second != e.sha256)
        return Fail(invalid(fmt::format("{} 与来源 {} 的 SHA-256 不同", e.path, e.oldPath)));
    } else {
      return Fail(invalid(fmt::format("{} 的来源 {} 未知", e.path, source)));
    }
    m.files.push_back(std::move(e));
  }
  return m;
}

}  // namespace mv::patch
