/*
 * Hashes a file with MD5 in chunks of 1 MiB, so memory use does not grow with the file. The size
 * read at the start serves the progress reports only: the loop ends when a read gives no bytes,
 * and a failed read returns its error at once.
 */
#include "core/download/pkghash.h"

#include <chrono>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/digest.h"
#include "platform/files.h"

namespace mv::pkghash {
namespace {

constexpr size_t kChunk = 1 << 20;

}  // namespace

Result<std::string> FileMD5WithProgress(const std::string& path, const HashProgress& progress) {
  platform::FileHandle file = MV_TRY(platform::OpenForRead(path));
  const int64_t size = MV_TRY(file.Size());

  std::unique_ptr<platform::Digest> md5 = MV_TRY(platform::MakeDigest(platform::DigestKind::MD5));

  if (progress) progress(0, size);
  std::vector<unsigned char> buf(kChunk);
  int64_t done = 0;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    size_t n = MV_TRY(file.ReadSome(buf.data(), buf.size()));
    if (n == 0) break;
    md5->Update(buf.data(), n);
    done += static_cast<int64_t>(n);
    if (progress) {
      auto now = std::chrono::steady_clock::now();
      // The second condition reports the last chunk even when 200 ms have not passed.
      if (now - last > std::chrono::milliseconds(200) || done >= size) {
        progress(done, size);
        last = now;
      }
    }
  }
  if (progress) progress(done, size);

  return md5->FinishHex();
}

}  // namespace mv::pkghash
