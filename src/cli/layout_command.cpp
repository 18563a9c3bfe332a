/*
 * Fills a folder for offline installation: the catalogue, its signature if there is one, and the
 * selected packages under "packages". RunLayout reads the catalogue bytes once, has the service
 * check them through a temporary copy, and only then resolves the selection and writes the real
 * catalogue. Packages follow one by one in dependency order through fetchInto, which keeps,
 * resumes or downloads each. A failed package is recorded and the loop goes on, while an interrupt
 * ends it; the totals and the exit status are worked out afterwards.
 */
#include "cli/layout_command.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "base/text.h"
#include "cli/progress_text.h"
#include "cli/selection.h"
#include "core/catalog/catalogue_fetch.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/download/demozip.h"
#include "core/download/fetch_download.h"
#include "core/download/layout_package.h"
#include "platform/files.h"
#include "platform/process_control.h"

namespace mv::cli {
namespace {

using nlohmann::json;

constexpr const char* kCatalogueName = "manifest.json";
// The copy the service checks before anything lands under its real name.
constexpr const char* kCheckName = ".manifest-check.json";

// The catalogue as its source gave it, read once: what is checked is what is copied.
struct CatalogueBytes {
  std::string text;
  std::optional<std::string> signature;
};

Result<CatalogueBytes> readCatalogue(const std::string& source) {
  CatalogueBytes out;
  if (IsWebAddress(source)) {
    out.text = MV_TRY(manifest::FetchCatalogue(source));
    auto sig = manifest::FetchCatalogue(manifest::SignatureAddress(source),
                                        manifest::FetchLimits{.maxBodyBytes = manifest::kMaxSignatureBytes});
    // A signature that cannot be fetched is no error here: the catalogue goes on as unsigned, and
    // the service's check decides whether that is accepted.
    if (sig) out.signature = std::move(*sig);
    return out;
  }
  // The default limits apply the same size cap to a local file as to a fetched one.
  out.text = MV_TRY(platform::ReadWholeFile(source, manifest::FetchLimits{}.maxBodyBytes));
  auto sig = platform::ReadWholeFile(source + manifest::kSignatureSuffix, manifest::kMaxSignatureBytes);
  if (sig) out.signature = std::move(*sig);
  return out;
}

// Loads the bytes through the service from a file in dir, so that they pass the same checks
// (signature, rollback, digests) as any catalogue; the file goes again either way.
Result<json> checkThroughService(Session& s, const std::string& dir, const CatalogueBytes& bytes) {
  const std::string check = pathrules::Join(dir, kCheckName);
  const std::string checkSig = check + manifest::kSignatureSuffix;
  auto cleanUp = [&] {
    (void)platform::RemoveFile(check);
    (void)platform::RemoveFile(checkSig);
  };
  // Clears what an earlier run may have left if it was killed. A stale signature would otherwise
  // sit beside an unsigned catalogue and be taken for its own.
  cleanUp();
  // The inner lambda confines the early returns of MV_TRY, so a failed write still reaches the
  // clean-up below.
  Result<json> loaded = [&]() -> Result<json> {
    MV_TRY(platform::ReplaceFileAtomically(check, bytes.text));
    if (bytes.signature) MV_TRY(platform::ReplaceFileAtomically(checkSig, *bytes.signature));
    return s.Call("LoadManifestFromFile", json::array({check}));
  }();
  cleanUp();
  return loaded;
}

// What the run did with one package.
struct PackageResult {
  enum class Kind { Fetched, Kept, Failed, Paused } kind = Kind::Failed;
  int64_t fetchedBytes = 0;
  std::string message;
};

PackageResult fetchInto(Session& s, const manifest::Component& c, const std::string& dest) {
  const bool hasDigest = !c.MD5.empty() || !c.SHA256.empty();
  auto onDisk = platform::InspectEntry(dest, platform::LinkAtPath::Examine);
  // -1 means no regular file is there, which keeps an existing empty file (size 0) distinct from a
  // missing one.
  const int64_t before = onDisk && onDisk->kind == platform::PathKind::File ? onDisk->size : -1;
  if (!hasDigest && before >= 0) {
    // Nothing to check a complete file by but its size: kept at the catalogue's size,
    // resumed below it, fetched again otherwise.
    if (c.Size > 0 && before == c.Size) return {PackageResult::Kind::Kept, 0, ""};
    // With a catalogue size of 1000, a file of 1000 bytes was kept above, one of 400 stays for
    // resuming, and one of 1200 is deleted. With no size given, whatever is there is deleted.
    if (c.Size <= 0 || before > c.Size) (void)platform::RemoveFile(dest);
  }

  bool transferred = false;
  int64_t resumedFrom = -1, received = 0;
  const bool live = platform::IsTerminal(s.progressOut);
  auto progress = [&](const fetch::Progress& p) {
    // Only reports in the Downloading state count as a transfer. If none arrives and the call
    // succeeds, the file is reported as kept.
    if (p.status != JobStatus::Downloading) return;
    transferred = true;
    // Holds the lowest count seen, so a download that starts over from zero after a resume is
    // counted in full.
    if (resumedFrom < 0 || p.received < resumedFrom) resumedFrom = p.received;
    received = std::max(received, p.received);
    // One line redrawn in place on a terminal; a log gets only the outcome.
    if (live) {
      fmt::print(s.progressOut, "\r  {} {:3.0f}% {} / {}\x1b[K", ProgressBar(p.percent, 20), p.percent,
                 FormatSize(p.received), FormatSize(p.total));
      std::fflush(s.progressOut);
    }
  };
  // Once Ctrl-C sets the flag this turns false, and the download is expected to end with the error
  // that IsPausedError recognises.
  auto mayContinue = [&s] { return !s.interrupted.load(); };
  auto fetched = fetch::DownloadFile({.url = c.URL,
                                      .dest = dest,
                                      .expectedSize = c.Size,
                                      .expectedMD5 = c.MD5,
                                      .expectedSHA256 = c.SHA256,
                                      .componentID = c.ID},
                                     progress, mayContinue);
  if (live && transferred) fmt::print(s.progressOut, "\r\x1b[K");
  if (!fetched)
    return {fetch::IsPausedError(fetched.error()) ? PackageResult::Kind::Paused : PackageResult::Kind::Failed, 0,
            fetched.error().Message()};
  if (!transferred) return {PackageResult::Kind::Kept, 0, ""};
  auto after = platform::InspectEntry(dest, platform::LinkAtPath::Examine);
  const int64_t size = after ? after->size : received;
  // Counts this run's bytes only: a 100-byte file whose first report stood at 60 gives 40. The
  // clamps keep an unset start or a shrunken file from producing a wrong sign.
  return {PackageResult::Kind::Fetched, std::max<int64_t>(0, size - std::max<int64_t>(0, resumedFrom)), ""};
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : "、") + item;
  return out;
}

}  // namespace

ExitStatus RunLayout(Session& s) {
  const auto started = std::chrono::steady_clock::now();
  const std::string dir = s.options.targets.front();
  // The folder is the first target, so the list must not be empty; what follows it are suite or
  // component ids.
  const std::vector<std::string> targets(s.options.targets.begin() + 1, s.options.targets.end());
  const std::string packagesDir = pathrules::Join(dir, "packages");

  std::string source = s.options.catalogue;
  if (source.empty()) source = s.Call("DefaultManifestURL").value_or("");
  // Read before any folder is made, so an unreachable catalogue leaves nothing behind on disk.
  auto bytes = readCatalogue(source);
  if (!bytes) return s.Failed(Error::Wrap("加载产品清单失败：", bytes.error(), ErrorCode::NotReady));
  if (auto made = platform::EnsureFolder(packagesDir); !made)
    return s.Failed(Error::Wrap("无法创建离线目录：", made.error(), ErrorCode::Io));
  // Must precede the component, suite and manifest calls below, which ask the service about the
  // catalogue loaded here.
  if (auto loaded = checkThroughService(s, dir, *bytes); !loaded)
    return s.Failed(Error::Wrap("加载产品清单失败：", loaded.error(), ErrorCode::NotReady));

  // The selection as an install makes it: suites expanded, then dependency order.
  auto components = s.Call("ListComponents");
  if (!components) return s.Failed(components.error());
  std::vector<std::string> ids;
  // With no ids after the folder, every component the service lists is taken.
  if (targets.empty()) {
    for (const auto& c : *components) ids.push_back(c.value("id", std::string()));
  } else {
    auto suites = s.Call("ListSuites");
    if (!suites) return s.Failed(suites.error());
    auto expanded = ExpandSelection(targets, *suites, *components);
    if (!expanded) return s.Failed(expanded.error());
    ids = std::move(*expanded);
  }
  auto current = s.Call("GetManifest");
  if (!current) return s.Failed(current.error());
  auto catalogue = manifest::Parse(current->dump());
  if (!catalogue) return s.Failed(catalogue.error());
  ids = componentrules::sortComponentIDsByDepends(&*catalogue, ids);

  // The catalogue goes in unchanged, so that its signature stays valid; a signature left by
  // an earlier run of an unsigned catalogue would no longer belong to it.
  const std::string cataloguePath = pathrules::Join(dir, kCatalogueName);
  // Written before the packages, so an interrupted or partly failed run already has its catalogue
  // in place.
  Result<void> written = platform::ReplaceFileAtomically(cataloguePath, bytes->text);
  if (written)
    written = bytes->signature
                  ? platform::ReplaceFileAtomically(cataloguePath + manifest::kSignatureSuffix, *bytes->signature)
                  : platform::RemoveFile(cataloguePath + manifest::kSignatureSuffix);
  if (!written) return s.Failed(Error::Wrap("无法写入离线目录：", written.error(), ErrorCode::Io));

  s.busy.store(true);
  // The pointers refer to components of `catalogue`, which must therefore stay alive and unchanged
  // during the loop.
  std::map<std::string, const manifest::Component*> byFileName;
  std::vector<std::string> withoutDigest, failures;
  int64_t files = 0, totalBytes = 0, fetchedFiles = 0, fetchedBytes = 0;
  json rows = json::array();
  bool paused = false;
  for (const std::string& id : ids) {
    const manifest::Component* c = catalogue->ComponentByID(id);
    // A component with no real download address is passed over without a row or a failure.
    if (!c || text::TrimSpace(c->URL).empty() || demozip::IsPlaceholderURL(c->URL)) continue;
    const std::string shown = c->Name.empty() ? id : c->Name;
    const std::optional<std::string> name = layoutpackage::FileNameFromURL(c->URL);
    if (!name) {
      failures.push_back(fmt::format("【{}】下载地址中没有可用的文件名：{}", shown, c->URL));
      continue;
    }
    // Two components may share one package: with the same address and digests it is fetched and
    // counted once. If any of these differ, the second would overwrite the first, so it is
    // recorded as a failure.
    if (auto [it, inserted] = byFileName.emplace(*name, c); !inserted) {
      const manifest::Component& first = *it->second;
      if (first.URL != c->URL || first.MD5 != c->MD5 || first.SHA256 != c->SHA256)
        failures.push_back(fmt::format("【{}】安装包与组件 {} 的同名（{}），离线目录中只能放一个", shown, first.ID, *name));
      continue;
    }
    if (c->MD5.empty() && c->SHA256.empty()) withoutDigest.push_back(id);

    fmt::print(s.progressOut, "【{}】{}\n", shown, *name);
    std::fflush(s.progressOut);
    const std::string dest = pathrules::Join(packagesDir, *name);
    const PackageResult r = fetchInto(s, *c, dest);
    json row = {{"component_id", id}, {"file", *name}};
    switch (r.kind) {
      case PackageResult::Kind::Paused:
        paused = true;
        break;
      case PackageResult::Kind::Failed:
        failures.push_back(fmt::format("【{}】下载失败：{}", shown, r.message));
        row["error"] = r.message;
        break;
      case PackageResult::Kind::Fetched:
      case PackageResult::Kind::Kept: {
        const bool fetched = r.kind == PackageResult::Kind::Fetched;
        auto entry = platform::InspectEntry(dest, platform::LinkAtPath::Examine);
        // Measured on disk rather than taken from the catalogue, whose size may be absent. An
        // entry that cannot be inspected counts as 0 bytes.
        const int64_t size = entry ? entry->size : 0;
        ++files;
        totalBytes += size;
        fetchedFiles += fetched ? 1 : 0;
        fetchedBytes += r.fetchedBytes;
        row["bytes"] = size;
        row["fetched"] = fetched;
        fmt::print(s.progressOut, "  {}\n", fetched ? fmt::format("已下载 {}", FormatSize(size)) : "已在离线目录中");
        std::fflush(s.progressOut);
        break;
      }
    }
    // Added before the loop is left, so a paused package still appears in the JSON with its id and
    // file name.
    rows.push_back(std::move(row));
    if (paused) break;
  }
  // Covers the whole command, including loading and checking the catalogue, not just the
  // transfers.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  for (const auto& f : failures) fmt::print(stderr, "{}\n", f);
  // A pause outranks failures: an interrupted run returns 130 even if an earlier package failed,
  // and those failures are still printed.
  const ExitStatus status = paused ? kExitInterrupted : failures.empty() ? kExitOK : kExitDownloadFailed;
  if (paused) fmt::print(stderr, "已暂停：已下载的部分已保留，再次运行同一命令即可继续\n");
  if (s.options.json) {
    s.PrintJson({{"ok", status == kExitOK},
                 {"exit_status", int(status)},
                 {"dir", dir},
                 {"files", files},
                 {"bytes", totalBytes},
                 {"fetched_files", fetchedFiles},
                 {"fetched_bytes", fetchedBytes},
                 {"seconds", seconds},
                 {"signature_copied", bytes->signature.has_value()},
                 {"without_digest", withoutDigest},
                 {"packages", rows}});
    return status;
  }
  fmt::print("离线目录：{}\n", dir);
  fmt::print("安装包：{} 个，共 {}（{} 字节）\n", files, FormatSize(totalBytes), totalBytes);
  fmt::print("本次下载：{} 个，{}（{} 字节）\n", fetchedFiles, FormatSize(fetchedBytes), fetchedBytes);
  fmt::print("用时：{:.1f} 秒\n", seconds);
  if (!withoutDigest.empty())
    fmt::print("以下组件的安装包没有 MD5 或 SHA-256，已放入离线目录，但离线安装时不会使用：{}\n", joined(withoutDigest));
  return status;
}

}  // namespace mv::cli
