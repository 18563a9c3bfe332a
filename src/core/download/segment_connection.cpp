/*
 * Downloads pieces of one file over connections that share a queue. Each takes a piece under the
 * lock, requests it as a byte range, writes the body at its own offset, then records what was
 * written and returns any rest to the queue. While probing is set, connections other than index 0
 * wait; the first accepted answer clears it and fixes the validator that later answers must match.
 * Failures and fallbacks are reported to Shared with sh_.mu held, while the state of the current
 * piece belongs to the running thread.
 */
#include "core/download/segment_connection.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "core/download/fetch_attempt.h"
#include "core/download/fetch_client.h"
#include "core/download/fetch_errors.h"
#include "core/download/header_value.h"
#include "core/download/redirect_rule.h"
#include "core/download/resume_validator.h"

namespace mv::fetch::segments {
namespace {

// No real position is -1, so a header that could not be parsed fails the comparison in decide.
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

}  // namespace

// The address, file and options are held by reference and must outlive the transfer.
class Connection::Transfer {
 public:
  Transfer(Shared& shared, size_t index, const std::string& url, platform::FileHandle& file, int64_t size,
             const DownloadOptions& options)
      : sh_(shared), index_(index), url_(url), file_(file), size_(size), options_(options) {}

  void Run() {
    auto client = newDownloadClient();
    if (!client) {
      std::lock_guard lock(sh_.mu);
      sh_.Fail(client.error());
    } else {
      // The handle is borrowed from client, which lives until Run ends. Using one handle for all
      // pieces lets libcurl keep its connection open between them.
      curl_ = (*client)->handle();
      loop();
    }
    std::lock_guard lock(sh_.mu);
    // Reached after a failed client too, so each Run lowers the count once.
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
        // Copied under the lock, since other connections may change the shared values while this
        // request runs.
        probe_ = sh_.probing;
        validator_ = sh_.validator;
      }
      std::optional<Error> transient = fetch(piece);
      {
        std::lock_guard lock(sh_.mu);
        // Bytes written before a failure count: if piece 0-100 breaks at 40, 0-40 is recorded and
        // 40-100 goes to the front of the queue, ahead of pieces not yet begun.
        sh_.record.Add({piece.start, pos_});
        sh_.inFlight[index_].reset();
        if (pos_ < piece.end) sh_.todo.push_front({pos_, piece.end});
        if (!transient) continue;
        // The counter is shared, so failures on different connections add up towards the limit.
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
    // Slept in slices of 20 ms, so that a stop is noticed during a long pause.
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
    // HTTP ranges include their last byte, so piece 0-100 asks for "0-99".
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
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t c, void* self) {
      return static_cast<Transfer*>(self)->onBody(d, s * c);
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, +[](char* d, size_t s, size_t c, void* self) {
      static_cast<Transfer*>(self)->onHeader(d, s * c);
      return s * c;
    });
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION,
                     +[](void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
                       return static_cast<Transfer*>(self)->onTick(now);
                     });
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    lastByte_ = lastWrite_ = Clock::now();
    lastDlnow_ = 0;
    CURLcode rc = curl_easy_perform(h);
    // An answer without a body never reaches onBody, so its headers are judged here.
    if (rc == CURLE_OK && !decided_) decide();
    (void)flush();
    // The handle outlives this call, but errbuf and the header list do not, so it must let go of
    // them before the list is freed.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(h, CURLOPT_REFERER, nullptr);
    curl_slist_free_all(headers);

    // The order of these checks matters. A failed write or an answer cut off at the piece's end
    // also shows up as a curl error, so the file error and the finished piece are looked at before
    // the curl code.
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
    // Checked before the curl code, which would only say that a callback aborted the transfer.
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
    // A 200 carries the file from its first byte, so its body must not be written at pos_.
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
    // For piece 100-200 of 1000 bytes, "bytes 100-199/1000" passes. An earlier last byte passes
    // too, as the rest goes back to the queue; a later one is cut off in onBody.
    if (cr.start != pos_ || cr.last < cr.start || cr.total != size_) {
      sh_.FallBack(fmt::format("asked bytes {}-{} of {}, got \"{}\"", pos_, end_ - 1, size_, contentRange_));
      return false;
    }
    const std::string got = ValidatorOf(etag_, lastModified_);
    // Only a first answer with no validator known yet may set one. When Shared already holds one,
    // even the first answer must match it exactly.
    if (sh_.probing && sh_.validator.empty()) {
      if (got.empty() && sh_.needsValidator) {
        sh_.FallBack("the server names no version of the file (no ETag, no Last-Modified) and no digest checks it");
        return false;
      }
      sh_.validator = got;
    } else if (got != sh_.validator) {
      sh_.FallBack(fmt::format("the file changed: validator \"{}\", then \"{}\"", sh_.validator, got));
      return false;
    }
    // Only an accepted answer gets here. After a transient failure before that, probing stays set
    // and connection 0 tries again alone.
    if (sh_.probing) {
      sh_.probing = false;
      sh_.cv.notify_all();
    }
    return true;
  }

  void onHeader(const char* line, size_t size) {
    std::string_view h(line, size);
    // A status line begins a new answer. libcurl also passes on the headers of redirects, and
    // their values must not be taken for those of the final answer.
    if (h.starts_with("HTTP/")) {
      contentRange_.clear();
      etag_.clear();
      lastModified_.clear();
    } else if (text::StartsWithIgnoringCase(h, "content-range:")) {
      contentRange_ = HeaderValue(h, 14);
    } else if (text::StartsWithIgnoringCase(h, "etag:")) {
      etag_ = HeaderValue(h, 5);
    } else if (text::StartsWithIgnoringCase(h, "last-modified:")) {
      lastModified_ = HeaderValue(h, 14);
    }
  }

  size_t onBody(const char* data, size_t size) {
    // Returning a count other than size makes libcurl end the transfer.
    if (!decided_ && !decide()) return 0;
    if (sh_.stop) return 0;
    // Never past the piece: bytes beyond it (a server sending more than asked) are dropped.
    const int64_t room = end_ - pos_ - static_cast<int64_t>(pending_.size());
    // Room leaves out what is still buffered: with end_ 100, pos_ 40 and 50 bytes pending, 10 more
    // are taken.
    const size_t take = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(size)));
    // One delivery may carry the buffer past kChunk before it is flushed; the extra space avoids a
    // reallocation then.
    if (pending_.capacity() < kChunk) pending_.reserve(kChunk + CURL_MAX_WRITE_SIZE);
    pending_.insert(pending_.end(), data, data + take);
    if (take < size) return flush() ? 0 : 0;  // the piece is complete: end this answer
    // The time limit brings a slow connection's bytes to the disk before a whole chunk has
    // gathered.
    if ((pending_.size() >= kChunk || Clock::now() - lastWrite_ > kReportEvery) && !flush()) return 0;
    return size;
  }

  // Gives true when there is nothing to write, and false for good once a write has failed. pos_
  // moves only after a successful write, so the record never claims bytes still in the buffer. It
  // takes sh_.mu itself, so callers must not hold it.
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

  // libcurl calls this even while no data arrives, which is how a stall is noticed and old
  // buffered bytes get written. A return other than 0 aborts the transfer.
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

Connection::Connection(Shared& shared, size_t index, const std::string& url, platform::FileHandle& file, int64_t size,
                       const DownloadOptions& options)
    : transfer_(std::make_unique<Transfer>(shared, index, url, file, size, options)) {}
// Defined here because unique_ptr needs the complete Transfer to delete it.
Connection::~Connection() = default;
void Connection::Run() { transfer_->Run(); }

}  // namespace mv::fetch::segments
