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
const std::string kNoDigest;

bool isDigestText(const std::string& text) {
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
  if (MV_TRY(platform::KindOfPath(file)) == platform::PathKind::Missing) return cataloguetrust::Accepted{};
  auto bytes = platform::ReadWholeFile(file, kMaxBytes);
  if (!bytes) return Fail(Error::Wrap("读取上次接受的清单时间失败：", bytes.error()));
  const auto doc = nlohmann::json::parse(*bytes, nullptr, false);
  auto text = [&doc](const char* key) -> const std::string* {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* updatedAt = doc.is_object() ? text("updated_at") : nullptr;
  // Records written before digests were kept have none.
  const std::string* sha256 = doc.is_object() && doc.contains("sha256") ? text("sha256") : &kNoDigest;
  if (!updatedAt || !cataloguetrust::IsCatalogueTime(*updatedAt) || !sha256 || !isDigestText(*sha256))
    return Fail(Error(fmt::format("上次接受的清单时间记录已损坏：{}（管理员可删除此文件）", file), ErrorCode::Invalid));
  return cataloguetrust::Accepted{*updatedAt, *sha256};
}

Result<void> RecordAccepted(const std::string& file, const cataloguetrust::Accepted& accepted) {
  if (file.empty()) return {};
  // Loads in this process are serialised here; the later time always wins, and at one time
  // the first digest stays.
  static std::mutex mu;
  std::lock_guard lock(mu);
  auto previous = ReadLastAccepted(file);
  if (previous && (previous->updatedAt > accepted.updatedAt ||
                   (previous->updatedAt == accepted.updatedAt && !previous->sha256.empty())))
    return {};
  MV_TRY(platform::EnsureFolder(pathrules::Dir(file)));
  const nlohmann::json doc = {{"updated_at", accepted.updatedAt}, {"sha256", accepted.sha256}};
  return platform::ReplaceFileDurably(file, doc.dump() + "\n");
}

}  // namespace mv::acceptedtime
