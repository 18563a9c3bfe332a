/*
 * Keeps the time and digest of the last accepted catalogue in a small JSON file. A load reads the
 * record with ReadLastAccepted before its trust check, and calls RecordAccepted once the catalogue
 * is stored. RecordAccepted reads the file again under its own lock, so the decision to overwrite
 * rests on what is there at that moment. An empty file name turns both into successful no-ops.
 */
#include "core/service/parts/accepted_time.h"

#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/path_rules.h"
#include "core/catalog/catalogue_trust.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace mv::acceptedtime {

namespace {
constexpr const char* kFileName = "catalogue-accepted.json";
constexpr size_t kMaxBytes = 4096;

// Accepts "" or exactly 64 lower-case hex digits, the length of a SHA-256 in hex; upper-case
// digits are refused.
bool isDigestOrNone(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
}  // namespace

std::string DefaultFile() {
  auto folder = platform::AppStateFolder();
  return folder ? pathrules::Join(*folder, kFileName) : std::string();
}

Result<cataloguetrust::Accepted> ReadLastAccepted(const std::string& file) {
  if (file.empty()) return cataloguetrust::Accepted{};
  // Only a path known to be missing counts as no record; a failed lookup is passed on as an error.
  if (MV_TRY(platform::KindOfPath(file)) == platform::PathKind::Missing) return cataloguetrust::Accepted{};
  auto bytes = platform::ReadWholeFile(file, kMaxBytes);
  if (!bytes) return Fail(Error::Wrap("读取上次接受的清单时间失败：", bytes.error()));
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends in
  // the damaged-record error below.
  const auto doc = nlohmann::json::parse(*bytes, nullptr, false);
  cataloguetrust::Accepted record;
  bool whole = doc.is_object() && doc.contains("updated_at") && doc["updated_at"].is_string();
  if (whole) record.updatedAt = doc["updated_at"].get<std::string>();
  // Records written before digests were kept have none.
  if (whole && doc.contains("sha256")) {
    whole = doc["sha256"].is_string();
    if (whole) record.sha256 = doc["sha256"].get<std::string>();
  }
  if (!whole || !cataloguetrust::IsCatalogueTime(record.updatedAt) || !isDigestOrNone(record.sha256))
    return Fail(Error(fmt::format("上次接受的清单时间记录已损坏：{}（管理员可删除此文件）", file), ErrorCode::Invalid));
  return record;
}

Result<void> RecordAccepted(const std::string& file, const cataloguetrust::Accepted& accepted) {
  if (file.empty()) return {};
  // Loads in this process are serialised here; the later time always wins, and at one time
  // the first digest stays.
  static std::mutex mu;
  std::lock_guard lock(mu);
  auto previous = ReadLastAccepted(file);
  // Times are compared as text. At an equal time a stored digest blocks the write, while a record
  // without one is rewritten and so gains it.
  if (previous && (previous->updatedAt > accepted.updatedAt ||
                   (previous->updatedAt == accepted.updatedAt && !previous->sha256.empty())))
    return {};
  MV_TRY(platform::EnsureFolder(pathrules::Dir(file)));
  const nlohmann::json doc = {{"updated_at", accepted.updatedAt}, {"sha256", accepted.sha256}};
  return platform::ReplaceFileDurably(file, doc.dump() + "\n");
}

}  // namespace mv::acceptedtime
