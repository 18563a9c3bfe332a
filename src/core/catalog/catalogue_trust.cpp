#include "core/catalog/catalogue_trust.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/build_settings.h"
#include "core/catalog/manifest.h"

namespace mv::cataloguetrust {

namespace {

Error refused(std::string_view reason) {
  return Error(fmt::format("{}{}", kRefusedPrefix, reason), ErrorCode::Invalid);
}

std::string configuredKeyList() {
  if (*build::kCatalogueKeys) return build::kCatalogueKeys;
  const char* fromEnvironment = std::getenv("MV_CATALOGUE_KEYS");
  return fromEnvironment ? fromEnvironment : "";
}

// The value of the updated_at field among the trusted comment's blank-separated fields.
std::string updatedAtOf(std::string_view comment) {
  while (!comment.empty()) {
    const size_t start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const size_t end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    if (field.starts_with(kUpdatedAtField)) return std::string(field.substr(kUpdatedAtField.size()));
    comment = end == std::string_view::npos ? std::string_view() : comment.substr(end);
  }
  return "";
}

}  // namespace

bool IsCatalogueTime(std::string_view t) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (t.size() != kShape.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (kShape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != kShape[i]) return false;
  }
  return true;
}

Policy ProgramPolicy() {
  Policy policy;
  auto keys = minisign::ParsePublicKeys(configuredKeyList());
  if (keys)
    policy.keys = std::move(*keys);
  else
    policy.keyListError = keys.error().Message();
  return policy;
}

bool ProgramVerifies() { return ProgramPolicy().Enabled(); }

Result<std::string> Check(std::string_view bytes, const manifest::Manifest& parsed,
                          const Result<std::string>& signatureFile, const Policy& policy,
                          std::string_view lastAccepted) {
  if (!policy.keyListError.empty()) return Fail(refused("配置的公钥无效（" + policy.keyListError + "）"));
  if (!signatureFile) return Fail(refused("无法读取签名文件（" + signatureFile.error().Message() + "）"));
  auto comment = minisign::Verify(bytes, *signatureFile, policy.keys);
  if (!comment) return Fail(refused(comment.error().Message()));

  const std::string updatedAt = updatedAtOf(*comment);
  if (!IsCatalogueTime(updatedAt))
    return Fail(refused("可信注释中没有 updated_at=YYYY-MM-DDTHH:MM:SSZ"));
  if (updatedAt != parsed.UpdatedAt) return Fail(refused("可信注释中的 updated_at 与清单不一致"));
  if (!lastAccepted.empty() && updatedAt < lastAccepted)
    return Fail(refused(fmt::format("清单（{}）早于本机已接受的清单（{}），可能是回滚攻击", updatedAt, lastAccepted)));

  // The signature covers a package's bytes only through its digest.
  for (const auto& c : parsed.Components)
    if (c.MD5.empty() && c.SHA256.empty())
      return Fail(refused(fmt::format("组件 \"{}\" 没有 MD5 或 SHA-256 校验值", c.ID)));
  // A patch's bytes likewise, and it has only the one digest.
  for (const auto& c : parsed.Components)
    for (const auto& p : c.Patches)
      if (p.SHA256.empty())
        return Fail(refused(fmt::format("组件 \"{}\" 的增量包（自 {}）没有 SHA-256 校验值", c.ID, p.From)));
  return updatedAt;
}

}  // namespace mv::cataloguetrust
