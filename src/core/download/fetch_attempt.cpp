#include "core/download/fetch_attempt.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/download/digest_feeder.h"
#include "core/download/fetch_errors.h"
#include "core/download/header_value.h"
#include "core/download/redirect_rule.h"
#include "core/download/resume_validator.h"
#include "core/download/sync_pacer.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/name_lookup.h"

namespace mv::fetch {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReportEvery = std::chrono::milliseconds(200);
// libcurl hands the body over in pieces of at most 16 KiB; they are written in chunks of this
// size (or whatever came within kReportEvery), which saves most of the system calls.
constexpr size_t kChunk = 256 << 10;

// "bytes 1000-1999/2000" -> 1000; -1 when the header is absent or not of that form.
int64_t contentRangeStart(const std::string& value) {
  const char* p = value.c_str();
  if (!text::StartsWithIgnoringCase(value, "bytes")) return -1;
  p += 5;
  while (*p == ' ') ++p;
  char* end = nullptr;
  errno = 0;
  long long start = std::strtoll(p, &end, 10);
  if (end == p || *end != '-' || errno != 0 || start < 0) return -1;
  return start;
}

struct Attempt {
  CURL* curl;
  const platform::FileHandle& folder;  // the destination's folder, opened link-safe
  const std::string& name;             // the destination's name in it
  std::string dest;                    // the destination's path, for the validator beside it
  std::string ifRange;                 // sent when resuming: the validator of the bytes on disk
  int64_t resumeFrom;  // S: the file's size when the request was made
  int64_t expectedTotal;
  const Reporter& report;
  const ContinueFunc& canContinue;
  std::chrono::milliseconds stallTimeout;
  pkghash::StreamDigest* digest = nullptr;

  Attempt(CURL* h, const platform::FileHandle& f, const std::string& n, int64_t s, int64_t expected,
          const Reporter& r, const ContinueFunc& c, std::chrono::milliseconds stall)
      : curl(h), folder(f), name(n), resumeFrom(s), expectedTotal(expected), report(r), canContinue(c), stallTimeout(stall) {}

  platform::FileHandle file;
  bool decided = false;      // the final response's status has been acted on
  bool refused = false;      // status not 200/206: body not wanted
  bool badRange = false;     // 206 that does not continue the file
  bool pausedByUser = false;
  bool stalled = false;
  bool overSent = false;     // the body went past the known size
  long status = 0;
  int64_t written = 0;
  int64_t total = 0;
  std::string contentRange, etag, lastModified;
  std::optional<Error> fileErr;
  Clock::time_point lastReport, lastWrite, lastByte;
  curl_off_t lastDlnow = 0;
  std::vector<char> pending;  // received, not yet written
  // Declared after file: they stop before it closes. Hashing and syncing run beside the
  // transfer rather than in its way.
  std::optional<pkghash::DigestFeeder> feeder;
  std::optional<SyncPacer> pacer;

  // Acts on the final response's status once its headers are in; false stops the transfer.
  bool decide() {
    decided = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    bool rewrite = status == 200;
    if (status == 206) {
      int64_t start = contentRangeStart(contentRange);
      // Appending bytes that do not start at our end would corrupt the file silently.
      if (start == resumeFrom) {
        auto opened = platform::OpenForAppendIn(folder, name);
        if (!opened) {
          fileErr = opened.error();
          return false;
        }
        file = std::move(*opened);
        written = resumeFrom;
      } else if (start == 0) {
        rewrite = true;
      } else {
        badRange = true;
        return false;
      }
    } else if (status != 200) {
      refused = true;
      return false;
    }
    if (rewrite) {
      // The old validator goes before the new bytes come, and the new one is recorded before
      // the first of them: a part on the disk is never vouched for by another file's validator.
      if (auto dropped = RemoveResumeValidator(dest); !dropped) {
        fileErr = dropped.error();
        return false;
      }
      // A fresh file: whatever was under the name (a link too) goes, nothing is written through.
      auto created = platform::CreateFileIn(folder, name, 0666);
      if (!created) {
        fileErr = created.error();
        return false;
      }
      file = std::move(*created);
      written = 0;
      if (digest) digest->Reset();
      // Without a record the next attempt starts from nothing, which is only slower.
      (void)SaveResumeValidator(dest, ValidatorOf(etag, lastModified));
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (expectedTotal > 0)
      total = expectedTotal;
    else if (length > 0)
      total = written + length;  // written is S when appending, 0 when rewriting
    lastReport = lastWrite = Clock::now();
    report(JobStatus::Downloading, "下载中", written, total);
    return true;
  }

  size_t onBody(const char* data, size_t size) {
    if (!decided && !decide()) return 0;
    if (!file.Valid()) return 0;
    // Asked before each chunk (and by onTick): the pieces of a chunk already received are kept.
    if (pending.empty() && canContinue && !canContinue()) {
      pausedByUser = true;
      return 0;
    }
    // Never past the known size: a server that keeps sending must not fill the disk.
    if (total > 0 && written + static_cast<int64_t>(pending.size() + size) > total) {
      overSent = true;
      return 0;
    }
    if (pending.capacity() < kChunk) pending.reserve(kChunk + CURL_MAX_WRITE_SIZE);
    pending.insert(pending.end(), data, data + size);
    if (pending.size() >= kChunk || Clock::now() - lastWrite > kReportEvery) {
      if (!writePending()) return 0;
    }
    return size;
  }

  // Writes what was received; false on a write error (kept in fileErr).
  bool writePending() {
    if (pending.empty() || !file.Valid() || fileErr) return !fileErr;
    if (auto w = file.WriteAll(pending.data(), pending.size()); !w) {
      fileErr = w.error();
      return false;
    }
    // Started with the first write, so that an answer and a pause right after it stay quick.
    if (!pacer) pacer.emplace(file, written);
    if (digest && !feeder) feeder.emplace(*digest);
    written += static_cast<int64_t>(pending.size());
    pacer->Written(written);
    if (feeder)
      pending = feeder->Hash(std::move(pending));
    else
      pending.clear();
    auto now = lastWrite = Clock::now();
    if (now - lastReport > kReportEvery) {
      report(JobStatus::Downloading, "下载中", written, total);
      lastReport = now;
    }
    return true;
  }

  void onHeader(const char* line, size_t size) {
    std::string_view h(line, size);
    if (h.starts_with("HTTP/")) {
      // A new response (after a redirect or a 100) starts.
      contentRange.clear();
      etag.clear();
      lastModified.clear();
    } else if (text::StartsWithIgnoringCase(h, "etag:")) {
      etag = HeaderValue(h, 5);
    } else if (text::StartsWithIgnoringCase(h, "last-modified:")) {
      lastModified = HeaderValue(h, 14);
    } else if (text::StartsWithIgnoringCase(h, "content-range:")) {
      contentRange = HeaderValue(h, 14);
    }
  }

  // Also runs about once a second while nothing arrives: the place for pause and stall checks.
  int onTick(curl_off_t dlnow) {
    if (canContinue && !canContinue()) {
      pausedByUser = true;
      return 1;
    }
    auto now = Clock::now();
    // A slow server's bytes reach the file (and the progress) without waiting for a full chunk.
    if (!pending.empty() && now - lastWrite > kReportEvery && !writePending()) return 1;
    if (dlnow != lastDlnow) {
      lastDlnow = dlnow;
      lastByte = now;
    } else if (now - lastByte > stallTimeout) {
      stalled = true;
      return 1;
    }
    return 0;
  }

  // Whatever was received is written, also when the transfer broke off or was paused (those
  // bytes are good); every byte written has reached the digest once this returns. A failed
  // sync (EIO, ENOSPC at writeback) is the attempt's failure: the digest was taken from
  // memory and says nothing of what the disk holds.
  void closeFile() {
    (void)writePending();
    feeder.reset();
    if (pacer) {
      if (auto paced = pacer->Finish(); !paced) keepSyncError(paced.error());
      pacer.reset();
    }
    if (!file.Valid()) return;
    if (auto synced = platform::SyncData(file); !synced) keepSyncError(synced.error());
    if (auto closed = file.Close(); !closed && !fileErr) fileErr = closed.error();
  }

  void keepSyncError(Error e) {
    syncFailed = true;
    const ErrorCode code = e.Is(ErrorCode::DiskFull) ? ErrorCode::DiskFull : ErrorCode::Io;
    if (!fileErr) fileErr = Error::Wrap("下载的数据未能写入磁盘：", std::move(e), code);
  }
  bool syncFailed = false;
};

size_t writeCallback(char* data, size_t size, size_t count, void* self) {
  return static_cast<Attempt*>(self)->onBody(data, size * count);
}

size_t headerCallback(char* data, size_t size, size_t count, void* self) {
  static_cast<Attempt*>(self)->onHeader(data, size * count);
  return size * count;
}

int tickCallback(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  return static_cast<Attempt*>(self)->onTick(dlnow);
}

// libcurl reports every failed lookup alike. Ask the resolver again to tell a lost network
// ("Temporary failure in name resolution", worth retrying) from a name that does not exist.
NameLookup lookupFailure(CURL* h, std::string& detail) {
  NameLookup kind = NameLookup::Failed;
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  CURLU* u = curl_url();
  char* host = nullptr;
  if (effective && curl_url_set(u, CURLUPART_URL, effective, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string name = host;
    if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    if (platform::NameLookupLooksTemporary(name)) {
      detail += " (temporary failure in name resolution)";
      kind = NameLookup::Temporary;
    }
  }
  curl_free(host);
  curl_url_cleanup(u);
  return kind;
}

CURLcode perform(Attempt& a, const std::string& url, long ipResolve, char* errbuf) {
  CURL* h = a.curl;
  errbuf[0] = '\0';
  std::string range = a.resumeFrom > 0 ? fmt::format("{}-", a.resumeFrom) : std::string();
  std::string referer = downloadReferer();
  // Resumed only if the server still has the same file; otherwise it sends the whole new one.
  const std::string ifRange = "If-Range: " + a.ifRange;
  curl_slist* headers = range.empty() || a.ifRange.empty() ? nullptr : curl_slist_append(nullptr, ifRange.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // A secure address may not be redirected to a plain one.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocolsFor(url));
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_REFERER, referer.c_str());
  curl_easy_setopt(h, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
  curl_easy_setopt(h, CURLOPT_IPRESOLVE, ipResolve);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeCallback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerCallback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &a);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, tickCallback);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &a);
  a.lastByte = Clock::now();
  a.lastDlnow = 0;
  CURLcode rc = curl_easy_perform(h);
  // The handle outlives this frame's buffers; leave it pointing at nothing of ours.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_RANGE, nullptr);
  curl_easy_setopt(h, CURLOPT_REFERER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return rc;
}

}  // namespace

int64_t fileSize(const std::string& path) {
  auto [parent, name] = platform::SplitLast(path);
  auto folder = platform::OpenFolderBeneath(parent.empty() ? std::string(".") : parent, "", platform::MissingFolders::Refuse);
  if (!folder) return 0;
  auto size = platform::FileSizeIn(*folder, name);
  return size && *size > 0 ? *size : 0;
}

AttemptOutcome downloadAttempt(DownloadClient& client, const std::string& url, const std::string& dest,
                               int64_t expectedTotal, const Reporter& report, const ContinueFunc& canContinue,
                               std::chrono::milliseconds stallTimeout, pkghash::StreamDigest* digest) {
  auto [parent, name] = platform::SplitLast(dest);
  auto folder = platform::OpenFolderLinkSafe(parent.empty() ? std::string(".") : parent, platform::MissingFolders::Create);
  if (!folder) return AttemptOutcome{0, expectedTotal, folder.error()};
  auto size = platform::FileSizeIn(*folder, name);
  if (!size) return AttemptOutcome{0, expectedTotal, size.error()};
  int64_t resumeFrom = std::max<int64_t>(*size, 0);
  std::string validator = resumeFrom > 0 ? LoadResumeValidator(dest) : std::string();
  // A part whose file the server cannot name may belong to another version by now: it is
  // fetched again from its start rather than stitched to the rest of a different file.
  if (validator.empty()) resumeFrom = 0;
  Attempt a(client.handle(), *folder, name, resumeFrom, expectedTotal, report, canContinue, stallTimeout);
  a.dest = dest;
  a.ifRange = std::move(validator);
  a.digest = digest;
  a.written = a.resumeFrom;
  a.total = expectedTotal;
  char errbuf[CURL_ERROR_SIZE];

  // IPv4 first; a host that cannot be reached that way gets the family the system prefers.
  CURLcode rc = perform(a, url, CURL_IPRESOLVE_V4, errbuf);
  if ((rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) && !a.decided && !a.pausedByUser)
    rc = perform(a, url, CURL_IPRESOLVE_WHATEVER, errbuf);
  if (rc == CURLE_OK && !a.decided) a.decide();  // an answer without a body
  a.closeFile();

  auto fail = [&](int64_t received, int64_t total, Error e) { return AttemptOutcome{received, total, std::move(e)}; };
  if (a.overSent) {
    // Not what the catalogue or the answer describes: nothing of it is kept or retried.
    (void)platform::RemoveFileIn(*folder, name);
    return fail(0, a.total,
                Error(fmt::format("服务器发送的数据超出预期大小（{} 字节），已停止下载", a.total), ErrorCode::Http));
  }
  if (a.syncFailed) {
    // What the disk holds is unknown: the next attempt must not resume from it.
    (void)platform::RemoveFileIn(*folder, name);
    return fail(0, a.total, *a.fileErr);
  }
  if (a.fileErr) return fail(a.written, a.total, *a.fileErr);
  if (a.badRange) {
    AttemptOutcome out = fail(a.resumeFrom, expectedTotal, Error("download http 206", ErrorCode::Http));
    out.rangeMismatch = true;
    return out;
  }
  if (a.refused) {
    if (a.status == 416) {
      if (expectedTotal > 0 && a.resumeFrom >= expectedTotal) return {a.resumeFrom, expectedTotal, std::nullopt};
      // With no size known the file may well be complete, as curl assumes; the checksum
      // (when there is one) decides.
      if (expectedTotal <= 0 && a.resumeFrom > 0) return {a.resumeFrom, a.resumeFrom, std::nullopt};
      (void)platform::RemoveFileIn(*folder, name);
      return fail(0, expectedTotal, Error("download http 416", ErrorCode::Http));
    }
    return fail(a.resumeFrom, expectedTotal, Error(fmt::format("download http {}", a.status), ErrorCode::Http));
  }
  if (a.pausedByUser) return fail(a.written, a.total, Error("paused", ErrorCode::Cancelled));
  if (a.stalled) {
    auto e = Error(fmt::format("download: no data for {} s (i/o timeout)", a.stallTimeout.count() / 1000),
                   ErrorCode::Network);
    e.SetTransient();
    return fail(a.written, a.total, std::move(e));
  }
  if (rc != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(a.curl, CURLINFO_OS_ERRNO, &osErrno);
    std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    NameLookup lookup = rc == CURLE_COULDNT_RESOLVE_HOST ? lookupFailure(a.curl, detail) : NameLookup::Failed;
    return fail(a.written, a.total, curlTransferError(rc, detail, osErrno, lookup));
  }
  return {a.written, a.total, std::nullopt};
}

}  // namespace mv::fetch
