#pragma once
// One HTTP request of a download: resumes the destination file from its size with a byte
// range, appends or rewrites as the answer says, and reports progress.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/download/fetch_client.h"
#include "core/download/fetch_download.h"
#include "core/download/stream_digest.h"

namespace mv::fetch {

//! (status, message, received, total); DownloadFile adds the component id and the percent.
using Reporter = std::function<void(JobStatus, std::string_view, int64_t, int64_t)>;

struct AttemptOutcome {
  int64_t received = 0;
  int64_t total = 0;
  std::optional<Error> error;  // empty on success; message "paused" when the check said stop
  bool rangeMismatch = false;  // a 206 that neither continues the file nor starts at 0
};

//! 200 rewrites the file, 206 appends (its Content-Range must start at the file's size, or at
//! 0, which rewrites; otherwise rangeMismatch), 416 counts as complete when the file already
//! holds expectedTotal bytes or no size is known, and otherwise deletes it. The file and its
//! folder are opened without following links. Other statuses fail with "download http %d".
//! The file's data is synced at most every 2 s and at the end. digest (may be null) must
//! cover the file's bytes on entry; it follows every byte written (and starts over when the
//! file is rewritten).
AttemptOutcome downloadAttempt(DownloadClient& client, const std::string& url, const std::string& dest,
                               int64_t expectedTotal, const Reporter& report, const ContinueFunc& canContinue,
                               std::chrono::milliseconds stallTimeout, pkghash::StreamDigest* digest = nullptr);

//! Size of the regular file at path (a link is not followed), 0 when there is none.
int64_t fileSize(const std::string& path);

}  // namespace mv::fetch
