#include "core/download/segmented_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "core/download/fetch_client.h"
#include "core/download/fetch_errors.h"
#include "core/download/range_record.h"
#include "core/download/redirect_rule.h"
#include "core/log/applog.h"
#include "platform/files.h"

namespace mv::fetch {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 256 << 10;
constexpr auto kReportEvery = std::chrono::milliseconds(200);
// The record is brought up to date (after a sync of the data it vouches for) this often: a
// kill refetches at most this long of every connection's work, and never more than its piece.
constexpr auto kCheckpointEvery = std::chrono::seconds(2);

// Pieces of a quarter of a connection's share: small enough that a slow connection leaves
// little tail for the others, large enough that a new request (one round trip on a kept-alive
// connection) per piece costs nothing worth counting.
int64_t pieceSizeFor(int64_t size, int connections, int64_t asked) {
  if (asked > 0) return asked;
  return std::clamp<int64_t>(size / (static_cast<int64_t>(connections) * 4), int64_t{4} << 20, int64_t{32} << 20);
}

struct ContentRange {
  long long start = -1, last = -1, total = -1;
};
ContentRange parseContentRange(const std::string& v) {
  ContentRange cr;
  if (!text::StartsWithIgnoringCase(v, "bytes ") ||
      std::sscanf(v.c_str() + 6, "%lld-%lld/%lld", &cr.start, &cr.last, &cr.total) != 3)
    return {};
  return cr;
}

std::string headerValue(std::string_view h, size_t nameLength) {
  std::string_view v = h.substr(nameLength);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
  return std::string(v);
}

// What every connection shares; guarded by mu except the stop flag.
struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  RangeRecord record;  // bytes written (the checkpoint syncs before it records them)
  std::string validator;
  std::deque<ByteRange> todo;
  struct InFlight {
    int64_t start = 0, pos = 0;
  };
  std::vector<std::optional<InFlight>> inFlight;
  bool probing = true;  // until the first answer says the server serves ranges of this file
  int running = 0;
  int failures = 0;
  std::optional<Error> error;
  bool fallback = false;
  std::string why;
  std::atomic<bool> stop{false};
  std::atomic<bool> wrote{false};

  void Fail(Error e) {
    if (!error && !fallback) error = std::move(e);
    stop = true;
    cv.notify_all();
  }
  void FallBack(std::string reason) {
    if (!fallback && !error) {
      fallback = true;
      why = std::move(reason);
    }
    stop = true;
    cv.notify_all();
  }
  //! The end of the bytes written from offset 0 on without a gap.
  int64_t Prefix() const {
    RangeRecord all = record;
    for (const auto& f : inFlight)
      if (f) all.Add({f->start, f->pos});
    return all.Done().empty() || all.Done().front().start != 0 ? 0 : all.Done().front().end;
  }
  int64_t Received() const {
    int64_t n = record.DoneBytes();
    for (const auto& f : inFlight)
      if (f) n += f->pos - f->start;
    return n;
  }
};

// One connection: takes pieces until none is left, writing each at its offset.
class Connection {
 public:
  Connection(Shared& shared, size_t index, const std::string& url, platform::FileHandle& file, int64_t size,
             const DownloadOptions& options)
      : sh_(shared), index_(index), url_(url), file_(file), size_(size), options_(options) {}

  void Run() {
    auto client = newDownloadClient();
    if (!client) {
      std::lock_guard lock(sh_.mu);
      sh_.Fail(client.error());
    } else {
      curl_ = (*client)->handle();
      loop();
    }
    std::lock_guard lock(sh_.mu);
    --sh_.running;
    sh_.cv.notify_all();
  }

 private:
  void loop() {
    for (;;) {
      ByteRange piece;
      {
        std::unique_lock lock(sh_.mu);
        // The first piece goes alone; the others wait for its answer.
        if (index_ != 0) sh_.cv.wait(lock, [&] { return !sh_.probing || sh_.stop; });
        if (sh_.stop || sh_.todo.empty()) return;
        piece = sh_.todo.front();
        sh_.todo.pop_front();
        sh_.inFlight[index_] = Shared::InFlight{piece.start, piece.start};
        probe_ = sh_.probing;
        validator_ = sh_.validator;
      }
      std::optional<Error> transient = fetch(piece);
      {
        std::lock_guard lock(sh_.mu);
        sh_.record.Add({piece.start, pos_});
        sh_.inFlight[index_].reset();
        if (pos_ < piece.end) sh_.todo.push_front({pos_, piece.end});
        if (!transient) continue;
        if (++sh_.failures >= kMaxAttempts) {
          sh_.Fail(std::move(*transient));
          return;
        }
      }
      backOff();
    }
  }

  // The pause before the next try, as the single stream's: n × the unit after the nth failure.
  void backOff() {
    int n;
    {
      std::lock_guard lock(sh_.mu);
      n = sh_.failures;
    }
    auto until = Clock::now() + options_.retryDelayUnit * n;
    while (Clock::now() < until && !sh_.stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // One request for the piece; a transient failure comes back (the part done is kept), any
  // other end is in Shared or is success.
  std::optional<Error> fetch(ByteRange piece) {
    pos_ = piece.start;
    end_ = piece.end;
    decided_ = refused_ = stalled_ = false;
    status_ = 0;
    contentRange_.clear();
    etag_.clear();
    lastModified_.clear();
    pending_.clear();
    fileErr_.reset();
    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    const std::string range = fmt::format("{}-{}", piece.start, piece.end - 1);
    const std::string referer = downloadReferer();
    const std::string ifRange = "If-Range: " + validator_;
    curl_slist* headers = validator_.empty() ? nullptr : curl_slist_append(nullptr, ifRange.c_str());
    CURL* h = curl_;
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocolsFor(url_));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_REFERER, referer.c_str());
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t c, void* self) {
      return static_cast<Connection*>(self)->onBody(d, s * c);
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, +[](char* d, size_t s, size_t c, void* self) {
      static_cast<Connection*>(self)->onHeader(d, s * c);
      return s * c;
    });
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION,
                     +[](void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
                       return static_cast<Connection*>(self)->onTick(now);
                     });
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    lastByte_ = lastWrite_ = Clock::now();
    lastDlnow_ = 0;
    CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK && !decided_) decide();
    (void)flush();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(h, CURLOPT_REFERER, nullptr);
    curl_slist_free_all(headers);

    std::lock_guard lock(sh_.mu);
    if (fileErr_) {
      sh_.Fail(std::move(*fileErr_));
      return std::nullopt;
    }
    if (pos_ == end_ || sh_.stop) return std::nullopt;  // done, or stopped on purpose
    if (refused_) {
      sh_.Fail(Error(fmt::format("download http {}", status_), ErrorCode::Http));
      return std::nullopt;
    }
    if (stalled_) {
      auto e = Error(fmt::format("download: no data for {} s (i/o timeout)", options_.stallTimeout.count() / 1000),
                     ErrorCode::Network);
      e.SetTransient();
      return e;
    }
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    // A body that ended cleanly before its range did is a broken connection all the same.
    Error e = rc == CURLE_OK ? Error("download: the answer ended early", ErrorCode::Network).SetTransient()
                             : curlTransferError(rc, errbuf[0] ? errbuf : curl_easy_strerror(rc), osErrno);
    if (isTransientNetErr(&e)) return e;
    sh_.Fail(std::move(e));
    return std::nullopt;
  }

  // The answer's headers are in: it must be this piece of the same file. False stops it.
  bool decide() {
    decided_ = true;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status_);
    std::lock_guard lock(sh_.mu);
    if (status_ == 200) {
      sh_.FallBack(!validator_.empty() ? "If-Range was not met: the file changed"
                   : probe_            ? "the server ignores ranges"
                                       : "the server answered 206, then 200");
      return false;
    }
    if (status_ != 206) {
      refused_ = true;
      return false;
    }
    ContentRange cr = parseContentRange(contentRange_);
    if (cr.start != pos_ || cr.last < cr.start || cr.total != size_) {
      sh_.FallBack(fmt::format("asked bytes {}-{} of {}, got \"{}\"", pos_, end_ - 1, size_, contentRange_));
      return false;
    }
    // A strong ETag names the bytes; a weak one may not be used with If-Range.
    std::string got = !etag_.empty() && !etag_.starts_with("W/") ? etag_ : lastModified_;
    if (sh_.probing && sh_.validator.empty()) {
      sh_.validator = got;
    } else if (got != sh_.validator) {
      sh_.FallBack(fmt::format("the file changed: validator \"{}\", then \"{}\"", sh_.validator, got));
      return false;
    }
    if (sh_.probing) {
      sh_.probing = false;
      sh_.cv.notify_all();
    }
    return true;
  }

  void onHeader(const char* line, size_t size) {
    std::string_view h(line, size);
    if (h.starts_with("HTTP/")) {
      contentRange_.clear();
      etag_.clear();
      lastModified_.clear();
    } else if (text::StartsWithIgnoringCase(h, "content-range:")) {
      contentRange_ = headerValue(h, 14);
    } else if (text::StartsWithIgnoringCase(h, "etag:")) {
      etag_ = headerValue(h, 5);
    } else if (text::StartsWithIgnoringCase(h, "last-modified:")) {
      lastModified_ = headerValue(h, 14);
    }
  }

  size_t onBody(const char* data, size_t size) {
    if (!decided_ && !decide()) return 0;
    if (sh_.stop) return 0;
    // Never past the piece: bytes beyond it (a server sending more than asked) are dropped.
    const int64_t room = end_ - pos_ - static_cast<int64_t>(pending_.size());
    const size_t take = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(size)));
    if (pending_.capacity() < kChunk) pending_.reserve(kChunk + CURL_MAX_WRITE_SIZE);
    pending_.insert(pending_.end(), data, data + take);
    if (take < size) return flush() ? 0 : 0;  // the piece is complete: end this answer
    if ((pending_.size() >= kChunk || Clock::now() - lastWrite_ > kReportEvery) && !flush()) return 0;
    return size;
  }

  bool flush() {
    if (pending_.empty() || fileErr_) return !fileErr_;
    if (auto w = file_.WriteAt(pending_.data(), pending_.size(), pos_); !w) {
      fileErr_ = w.error();
      return false;
    }
    pos_ += static_cast<int64_t>(pending_.size());
    pending_.clear();
    sh_.wrote = true;
    lastWrite_ = Clock::now();
    std::lock_guard lock(sh_.mu);
    if (sh_.inFlight[index_]) sh_.inFlight[index_]->pos = pos_;
    return true;
  }

  int onTick(curl_off_t dlnow) {
    if (sh_.stop) return 1;
    auto now = Clock::now();
    if (!pending_.empty() && now - lastWrite_ > kReportEvery && !flush()) return 1;
    if (dlnow != lastDlnow_) {
      lastDlnow_ = dlnow;
      lastByte_ = now;
    } else if (now - lastByte_ > options_.stallTimeout) {
      stalled_ = true;
      return 1;
    }
    return 0;
  }

  Shared& sh_;
  const size_t index_;
  const std::string& url_;
  platform::FileHandle& file_;
  const int64_t size_;
  const DownloadOptions& options_;
  CURL* curl_ = nullptr;

  bool probe_ = false;
  std::string validator_;  // sent as If-Range when known
  int64_t pos_ = 0, end_ = 0;
  bool decided_ = false, refused_ = false, stalled_ = false;
  long status_ = 0;
  std::string contentRange_, etag_, lastModified_;
  std::vector<char> pending_;
  std::optional<Error> fileErr_;
  Clock::time_point lastByte_, lastWrite_;
  curl_off_t lastDlnow_ = 0;
};

// The digests of the file, taken in order as the bytes before each one are done: read back
// from the file (what the disk holds, not what the network gave), beside the transfer, so the
// finished file needs no second read. Bytes before the gap-free prefix are never written again.
class PrefixDigest {
 public:
  explicit PrefixDigest(bool withSHA256) : digest_(withSHA256), buf_(kChunk) {}

  //! Hashes up to upTo, at most budget bytes; false once a read has failed.
  bool Advance(platform::FileHandle& file, int64_t upTo, int64_t budget) {
    while (ok_ && digest_.Bytes() < upTo && budget > 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(upTo - digest_.Bytes(), static_cast<int64_t>(kChunk)));
      auto got = file.ReadAt(buf_.data(), want, digest_.Bytes());
      if (!got || *got == 0) {
        ok_ = false;
        break;
      }
      digest_.Update(buf_.data(), *got);
      budget -= static_cast<int64_t>(*got);
    }
    return ok_;
  }
  int64_t Hashed() const { return digest_.Bytes(); }
  pkghash::Digests Current() const { return digest_.Current(); }

 private:
  pkghash::StreamDigest digest_;
  std::vector<char> buf_;
  bool ok_ = true;
};
// Per wake-up of the calling thread (every ~100 ms): several times what four fast connections bring.
constexpr int64_t kHashBudget = int64_t{32} << 20;

// Syncs the data, then records what it holds. Run on the calling thread only. Only a failed
// sync fails the download: a record that cannot be replaced this time (a scanner holding it
// open on Windows, say) stays as it was, claiming less than the disk holds, never more.
Result<void> checkpoint(Shared& sh, platform::FileHandle& file, const std::string& dest, bool& saveFailed) {
  RangeRecord snapshot;
  {
    std::lock_guard lock(sh.mu);
    snapshot = sh.record;
    snapshot.SetValidator(sh.validator);
    for (const auto& f : sh.inFlight)
      if (f) snapshot.Add({f->start, f->pos});
  }
  if (auto synced = platform::SyncData(file); !synced)
    return Fail(Error::Wrap("下载的数据未能写入磁盘：", synced.error(), ErrorCode::Io));
  if (auto saved = SaveRangeRecord(dest, snapshot); !saved && !saveFailed) {
    saveFailed = true;
    applog::Infof("download {}: the range record keeps its older state: {}", dest, saved.error().Chain());
  }
  return {};
}

SegmentedOutcome outcome(SegmentedOutcome::Kind kind) {
  SegmentedOutcome out;
  out.kind = kind;
  return out;
}
SegmentedOutcome failed(Error e) {
  SegmentedOutcome out = outcome(SegmentedOutcome::Failed);
  out.error = std::move(e);
  return out;
}

}  // namespace

SegmentedOutcome segmentedDownload(const std::string& url, const std::string& dest, int64_t size,
                                   const Reporter& report, const ContinueFunc& canContinue,
                                   const DownloadOptions& options, SegmentDigests digests) {
  auto [parent, name] = platform::SplitLast(dest);
  auto folder = platform::OpenFolderLinkSafe(parent.empty() ? std::string(".") : parent, platform::MissingFolders::Create);
  if (!folder) return failed(folder.error());
  auto onDisk = platform::FileSizeIn(*folder, name);
  if (!onDisk) return failed(onDisk.error());

  Shared sh;
  const bool hadRecord = fileSize(RangeRecordPath(dest)) > 0;
  auto kept = LoadRangeRecord(dest);
  if (kept && kept->Size() == size && *onDisk >= 0) {
    sh.record = *kept;
    sh.validator = kept->Validator();
  } else {
    sh.record = RangeRecord(size, "");
    // A file without a record is the single stream's: its bytes are a prefix. With a record
    // that does not fit, where its holes are is unknown.
    if (!hadRecord && *onDisk > 0 && *onDisk <= size) {
      sh.record.Add({0, *onDisk});
    } else if (*onDisk >= 0) {
      if (auto removed = platform::RemoveFileIn(*folder, name); !removed) return failed(removed.error());
    }
  }
  // On the disk before the first byte of the file is written.
  if (auto saved = SaveRangeRecord(dest, sh.record); !saved) return failed(saved.error());
  auto file = platform::OpenForWriteIn(*folder, name);
  if (!file) return failed(file.error());
  std::optional<PrefixDigest> hasher;
  std::optional<platform::FileHandle> reader;
  if (digests != SegmentDigests::None) {
    if (auto opened = platform::OpenForReadIn(*folder, name)) {
      reader = std::move(*opened);
      hasher.emplace(digests == SegmentDigests::MD5AndSHA256);
    }
  }

  const int connections = std::max(1, options.connections);
  const auto pieces = sh.record.Missing(pieceSizeFor(size, connections, options.pieceSize));
  sh.todo.assign(pieces.begin(), pieces.end());
  const size_t workers = std::min<size_t>(static_cast<size_t>(connections), sh.todo.size());
  sh.inFlight.resize(workers);
  sh.running = static_cast<int>(workers);

  report(JobStatus::Downloading, "下载中", sh.record.DoneBytes(), size);
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) {
    conns.push_back(std::make_unique<Connection>(sh, i, url, *file, size, options));
    threads.emplace_back([c = conns.back().get()] { c->Run(); });
  }

  bool paused = false, saveFailed = false;
  std::optional<Error> syncErr;
  int reportedFailures = 0;
  auto lastReport = Clock::now(), lastCheckpoint = Clock::now();
  for (;;) {
    int64_t received, prefix;
    int failures;
    {
      std::unique_lock lock(sh.mu);
      if (sh.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return sh.running == 0; })) break;
      received = sh.Received();
      prefix = hasher ? sh.Prefix() : 0;
      failures = sh.failures;
    }
    if (hasher && !hasher->Advance(*reader, prefix, kHashBudget)) hasher.reset();
    if (!paused && canContinue && !canContinue()) {
      paused = true;
      sh.stop = true;
      std::lock_guard lock(sh.mu);
      sh.cv.notify_all();
    }
    auto now = Clock::now();
    if (failures != reportedFailures) {
      reportedFailures = failures;
      report(JobStatus::Downloading, fmt::format("连接中断，断点续传 {}/{}…", failures, kMaxAttempts), received, size);
    } else if (now - lastReport >= kReportEvery) {
      report(JobStatus::Downloading, "下载中", received, size);
      lastReport = now;
    }
    if (now - lastCheckpoint >= kCheckpointEvery && !syncErr) {
      lastCheckpoint = now;
      if (auto saved = checkpoint(sh, *file, dest, saveFailed); !saved) {
        syncErr = saved.error();
        std::lock_guard lock(sh.mu);
        sh.Fail(saved.error());
      }
    }
  }
  for (auto& t : threads) t.join();

  if (sh.fallback) {
    SegmentedOutcome out = outcome(SegmentedOutcome::Fallback);
    out.why = sh.why;
    out.fileUntouched = !hadRecord && !sh.wrote;
    return out;
  }
  if (!syncErr)
    if (auto saved = checkpoint(sh, *file, dest, saveFailed); !saved) syncErr = saved.error();
  if (syncErr) {
    // What the disk holds is unknown: nothing of it may be resumed.
    (void)file->Close();
    (void)platform::RemoveFileIn(*folder, name);
    (void)RemoveRangeRecord(dest);
    return failed(*syncErr);
  }
  if (auto closed = file->Close(); !closed) return failed(closed.error());
  if (sh.error) return failed(*sh.error);
  if (paused) return failed(Error("paused", ErrorCode::Cancelled));
  if (!sh.record.Complete()) return failed(Error("download: pieces left undone", ErrorCode::Network).SetTransient());
  SegmentedOutcome done = outcome(SegmentedOutcome::Done);
  if (hasher) {
    if (hasher->Hashed() < size) report(JobStatus::Verifying, "校验中", hasher->Hashed(), size);
    if (hasher->Advance(*reader, size, size)) done.digests = hasher->Current();
  }
  return done;
}

}  // namespace mv::fetch
