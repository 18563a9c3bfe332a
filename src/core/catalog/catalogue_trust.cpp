/*
 * Decides whether a catalogue may be accepted, from its signature, its signed time and what this
 * machine accepted before. ProgramPolicy gathers the keys, and Check then runs its tests in a
 * fixed order: the signature first, since the trusted comment means nothing until it is verified,
 * then the time, the rollback rules and the packages. The first failing test ends the check with a
 * refusal. Nothing is written here: the caller gets the time and digest to record.
 */
#include "core/catalog/catalogue_trust.h"

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "base/build_settings.h"
#include "core/catalog/manifest.h"
#include "core/download/demozip.h"
#include "platform/digest.h"

namespace mv::cataloguetrust {

namespace {

Error refused(std::string_view reason) {
  return Error(fmt::format("{}{}", kRefusedPrefix, reason), ErrorCode::Invalid);
}

// A non-empty built-in list wins outright, and the environment is then not even read, so it cannot
// replace or extend those keys.
std::string configuredKeyList() {
  if (*build::kCatalogueKeys) return build::kCatalogueKeys;
  const char* fromEnvironment = std::getenv("MV_CATALOGUE_KEYS");
  return fromEnvironment ? fromEnvironment : "";
}

// The value of the updated_at field among the trusted comment's blank-separated fields.
std::string updatedAtOf(std::string_view comment) {
  // Each round drops leading blanks, tests one field and moves past it; the first match wins. "a=1
  // updated_at=X b=2" gives "X". No match and an empty value both give "", which Check refuses.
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

std::optional<std::chrono::sys_seconds> CatalogueTime(std::string_view t) {
  // A 'd' stands for one digit and any other character for itself. The fixed offsets used below
  // rely on this shape having been checked first.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (t.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < t.size(); ++i) {
    if (kShape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != kShape[i]) return std::nullopt;
  }
  auto number = [t](size_t at, size_t digits) {
    int n = 0;
    for (size_t i = at; i < at + digits; ++i) n = n * 10 + (t[i] - '0');
    return n;
  };
  using namespace std::chrono;
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                            day{static_cast<unsigned>(number(8, 2))}};
  const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
  // The shape alone would let impossible values through: 2026-02-30 fails date.ok(), and a leap
  // second written as 60 is refused.
  if (!date.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
  return sys_days{date} + hours{h} + minutes{m} + seconds{s};
}

bool IsCatalogueTime(std::string_view t) { return CatalogueTime(t).has_value(); }

// A key list that cannot be parsed leaves keys empty but sets keyListError, so Enabled() stays
// true and Check refuses the catalogue. Dropping the error would turn a mistyped key into no
// verification.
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

// parsed must come from these same bytes: the signature covers bytes, while the time and package
// tests look at parsed.
Result<Accepted> Check(std::string_view bytes, const manifest::Manifest& parsed,
                       const Result<std::string>& signatureFile, const Policy& policy, const LocalState& local) {
  if (!policy.keyListError.empty()) return Fail(refused("配置的公钥无效（" + policy.keyListError + "）"));
  if (!signatureFile) return Fail(refused("无法读取签名文件（" + signatureFile.error().Message() + "）"));
  auto comment = minisign::Verify(bytes, *signatureFile, policy.keys);
  if (!comment) return Fail(refused(comment.error().Message()));

  const std::string updatedAt = updatedAtOf(*comment);
  if (updatedAt.empty()) return Fail(refused("可信注释中没有 updated_at=YYYY-MM-DDTHH:MM:SSZ"));
  const auto time = CatalogueTime(updatedAt);
  if (!time)
    return Fail(refused(fmt::format("可信注释中的 updated_at（{}）不是 YYYY-MM-DDTHH:MM:SSZ 形式的有效 UTC 时间",
                                    updatedAt)));
  // Compared as text, so the catalogue must spell its time exactly as the signed comment does.
  if (updatedAt != parsed.UpdatedAt) return Fail(refused("可信注释中的 updated_at 与清单不一致"));
  // Recorded, such a time would refuse every honest catalogue until an administrator stepped in.
  if (*time > local.now + kMaxClockLead)
    return Fail(refused(fmt::format("清单时间（{}）比本机时钟超前一天以上，请检查本机时钟", updatedAt)));

  auto digest = platform::MakeDigest(platform::DigestKind::SHA256);
  if (!digest) return Fail(Error::Wrap(kRefusedPrefix.data(), digest.error(), ErrorCode::Invalid));
  (*digest)->Update(bytes.data(), bytes.size());
  Accepted accepted{updatedAt, (*digest)->FinishHex()};

  const Accepted& last = local.last;
  // Plain string comparison is enough because updatedAt has passed the fixed-width form:
  // "2026-01-31T00:00:00Z" sorts before "2026-02-01T00:00:00Z". An empty record means nothing was
  // accepted yet and skips the test.
  if (!last.updatedAt.empty() && updatedAt < last.updatedAt)
    return Fail(refused(fmt::format("清单（{}）早于本机已接受的清单（{}），可能是回滚攻击；确需退回旧清单时，管理员可删除 {}",
                                    updatedAt, last.updatedAt, local.recordFile)));
  // Another catalogue under the time of the accepted one could hand back an older version
  // of any component. A record without a digest cannot tell; it gains one now.
  if (updatedAt == last.updatedAt && !last.sha256.empty() && accepted.sha256 != last.sha256)
    return Fail(refused(fmt::format("清单与本机已接受的清单时间相同（{}）但内容不同，可能是回滚攻击；确需换用此清单时，"
                                    "管理员可删除 {}",
                                    updatedAt, local.recordFile)));

  // The signature covers a package's bytes only through its digest, and MD5 alone does not
  // hold against a chosen-prefix collision. A placeholder address would install a demo
  // package in place of the signed one.
  for (const auto& c : parsed.Components) {
    if (demozip::IsPlaceholderURL(c.URL))
      return Fail(refused(fmt::format("组件 \"{}\" 的下载地址是示例占位地址（{}）", c.ID, c.URL)));
    if (c.SHA256.empty()) return Fail(refused(fmt::format("组件 \"{}\" 没有 SHA-256 校验值", c.ID)));
    // Patches are held to the same two rules as full packages; one failing entry refuses the whole
    // catalogue, not just its component.
    for (const auto& p : c.Patches) {
      if (demozip::IsPlaceholderURL(p.URL))
        return Fail(refused(fmt::format("组件 \"{}\" 的增量包（自 {}）的下载地址是示例占位地址（{}）", c.ID, p.From, p.URL)));
      if (p.SHA256.empty())
        return Fail(refused(fmt::format("组件 \"{}\" 的增量包（自 {}）没有 SHA-256 校验值", c.ID, p.From)));
    }
  }
  return accepted;
}

}  // namespace mv::cataloguetrust
