#include "core/archive/deflate_pool.h"

#include <algorithm>

#include <libdeflate.h>
#include <zlib.h>

#include <fmt/format.h>

#include "platform/files.h"

namespace mv::archives {
namespace {

// Level 6 of libdeflate gives zlib's level-6 size (within a fraction of a percent) at two to
// four times the speed; zlib stays for the pieces of large files, which need a dictionary and
// a non-final flush that libdeflate's whole-buffer interface has not got.
constexpr int kLevel = 6;
constexpr int64_t kDictBytes = 32 * 1024;

class Compressor {
 public:
  Compressor() : whole_(libdeflate_alloc_compressor(kLevel)) {}
  ~Compressor() {
    libdeflate_free_compressor(whole_);
    if (zlibReady_) deflateEnd(&zs_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  Result<DeflatePiece> Piece(const std::string& path, int64_t offset, int64_t size, bool last) {
    // The walk saw a regular file here; a link swapped in since is refused, not followed.
    platform::FileHandle file = MV_TRY(platform::OpenForRead(path));
    int64_t dict = std::min(offset, kDictBytes);
    in_.resize(static_cast<size_t>(dict + size));
    const int64_t got = static_cast<int64_t>(MV_TRY(file.ReadAt(in_.data(), in_.size(), offset - dict)));
    // A file that shrank after it was listed still gives a consistent entry if this is its
    // last piece; an earlier piece would leave a hole.
    if (got < dict + size && !last)
      return Fail(Error(fmt::format("读取 {} 失败：文件在打包时变小", path), ErrorCode::Io));
    int64_t len = std::max<int64_t>(got - dict, 0);
    const unsigned char* data = in_.data() + dict;

    DeflatePiece piece;
    piece.size = len;
    piece.crc = static_cast<uint32_t>(libdeflate_crc32(0, data, static_cast<size_t>(len)));
    if (offset == 0 && last) {
      if (!whole_) return Fail(Error("deflate: out of memory", ErrorCode::Io));
      piece.data.resize(libdeflate_deflate_compress_bound(whole_, static_cast<size_t>(len)));
      size_t n = libdeflate_deflate_compress(whole_, data, static_cast<size_t>(len), piece.data.data(), piece.data.size());
      piece.data.resize(n);
      return piece;
    }
    MV_TRY(zlibPiece(in_.data(), dict, data, len, last, piece.data));
    return piece;
  }

 private:
  Result<void> zlibPiece(const unsigned char* dict, int64_t dictLen, const unsigned char* data, int64_t len, bool last,
                         std::vector<unsigned char>& out) {
    if (!zlibReady_) {
      if (deflateInit2(&zs_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Fail(Error("deflate: out of memory", ErrorCode::Io));
      zlibReady_ = true;
    } else {
      deflateReset(&zs_);
    }
    if (dictLen > 0) deflateSetDictionary(&zs_, dict, static_cast<uInt>(dictLen));
    // A sync flush ends a middle piece on a byte boundary without a final block, so the
    // next piece's blocks follow it as one stream.
    out.resize(deflateBound(&zs_, static_cast<uLong>(len)) + 64);
    zs_.next_in = const_cast<unsigned char*>(data);
    zs_.avail_in = static_cast<uInt>(len);
    zs_.next_out = out.data();
    zs_.avail_out = static_cast<uInt>(out.size());
    int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      int rc = deflate(&zs_, flush);
      if (rc == Z_STREAM_ERROR) return Fail(Error("deflate: stream error", ErrorCode::Io));
      if (last ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out > 0)) break;
      size_t used = out.size() - zs_.avail_out;
      out.resize(out.size() * 2);
      zs_.next_out = out.data() + used;
      zs_.avail_out = static_cast<uInt>(out.size() - used);
    }
    out.resize(out.size() - zs_.avail_out);
    return {};
  }

  libdeflate_compressor* whole_;
  z_stream zs_{};
  bool zlibReady_ = false;
  std::vector<unsigned char> in_;
};

}  // namespace

int DeflatePool::DefaultThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

DeflatePool::DeflatePool(int threads) {
  threads = std::max(threads, 1);
  // Finished pieces wait in memory until the writer takes them; this bounds how many.
  ahead_ = 2 * static_cast<size_t>(threads) + 2;
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& w : workers_) w.join();
}

int DeflatePool::Add(const std::string& path, int64_t size) {
  int pieces = 0;
  {
    std::lock_guard lock(mu_);
    int64_t offset = 0;
    do {
      Task t;
      t.path = path;
      t.offset = offset;
      t.size = std::min(kPieceBytes, size - offset);
      offset += t.size;
      t.last = offset >= size;
      tasks_.push_back(std::move(t));
      ++pieces;
    } while (offset < size);
  }
  changed_.notify_all();
  return pieces;
}

Result<DeflatePiece> DeflatePool::Take() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return tasks_.empty() || tasks_.front().done; });
  if (tasks_.empty()) return Fail(Error("deflate: nothing queued", ErrorCode::Generic));
  Result<DeflatePiece> r = std::move(tasks_.front().result);
  tasks_.pop_front();
  --started_;
  lock.unlock();
  changed_.notify_all();
  return r;
}

void DeflatePool::work() {
  Compressor compressor;
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (started_ < tasks_.size() && started_ < ahead_); });
    if (stopping_) return;
    Task& task = tasks_[started_++];
    lock.unlock();
    auto r = compressor.Piece(task.path, task.offset, task.size, task.last);
    lock.lock();
    task.result = std::move(r);
    task.done = true;
    changed_.notify_all();
  }
}

}  // namespace mv::archives
