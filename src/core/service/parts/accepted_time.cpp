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
}  // namespace

std::string DefaultFile() {
  auto folder = platform::AppStateFolder();
  return folder ? pathrules::Join(*folder, kFileName) : std::string();
}

Result<std::string> ReadLastAccepted(const std::string& file) {
  if (file.empty()) return std::string();
  if (MV_TRY(platform::KindOfPath(file)) == platform::PathKind::Missing) return std::string();
  auto bytes = platform::ReadWholeFile(file, kMaxBytes);
  if (!bytes) return Fail(Error::Wrap("读取上次接受的清单时间失败：", bytes.error()));
  auto doc = nlohmann::json::parse(*bytes, nullptr, false);
  if (!doc.is_object() || !doc.contains("updated_at") || !doc["updated_at"].is_string() ||
      !cataloguetrust::IsCatalogueTime(doc["updated_at"].get<std::string>()))
    return Fail(Error(fmt::format("上次接受的清单时间记录已损坏：{}", file), ErrorCode::Invalid));
  return doc["updated_at"].get<std::string>();
}

Result<void> RecordAccepted(const std::string& file, std::string_view updatedAt) {
  if (file.empty()) return {};
  // Loads in this process are serialised here; the later time always wins.
  static std::mutex mu;
  std::lock_guard lock(mu);
  auto previous = ReadLastAccepted(file);
  if (previous && *previous >= updatedAt) return {};
  MV_TRY(platform::EnsureFolder(pathrules::Dir(file)));
  const nlohmann::json doc = {{"updated_at", std::string(updatedAt)}};
  return platform::ReplaceFileDurably(file, doc.dump() + "\n");
}

}  // namespace mv::acceptedtime
