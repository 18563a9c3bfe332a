/*
 * Decodes xz data on demand: Open sets up liblzma and decodes one piece ahead, and Read hands out
 * that piece first, then calls decode for each further one. decode refills the input block from
 * the file and runs the decoder until the output block is full or the stream ends. The output
 * block is reused, so a piece must be consumed before the next Read.
 */
#include "core/archive/xz_reader.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace mv::archives {
namespace {

constexpr size_t kInBlock = 1 << 20;
constexpr size_t kOutBlock = 1 << 20;
// Above this the decoder stops adding threads and works on fewer blocks at a time; xz -T
// at the default level writes 24 MiB blocks, so two of them fit.
constexpr uint64_t kThreadMemory = 96ull << 20;

std::string LzmaMessage(lzma_ret ret) {
  switch (ret) {
    case LZMA_FORMAT_ERROR: return "not an xz stream";
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_MEMLIMIT_ERROR: return "memory limit reached";
    case LZMA_OPTIONS_ERROR: return "unsupported xz options";
    case LZMA_DATA_ERROR: return "corrupted xz data";
    case LZMA_BUF_ERROR: return "truncated xz data";
    default: return "xz decoder error " + std::to_string(static_cast<int>(ret));
  }
}

}  // namespace

bool HasSizedBlocks(platform::FileHandle& file) {
  // Stream header (12 bytes), then the first block header: its size byte, then the flags,
  // whose bit 0x40 says a compressed size follows.
  uint8_t head[14];
  auto got = file.ReadAt(head, sizeof head, 0);
  if (!got || *got != sizeof head) return false;
  static const uint8_t kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  // A size byte of 0 marks the index instead of a block header, so an xz file without blocks gives
  // false.
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0 || head[12] == 0) return false;
  return (head[13] & 0x40) != 0;
}

Result<void> XzReader::Open(XzReader& reader, platform::FileHandle& file) {
  reader.file_ = &file;
  lzma_mt mt{};
  mt.flags = LZMA_CONCATENATED;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1, and 16
  // becomes 4.
  mt.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  mt.timeout = 0;
  mt.memlimit_threading = kThreadMemory;
  mt.memlimit_stop = UINT64_MAX;
  lzma_ret ret = lzma_stream_decoder_mt(&reader.strm_, &mt);
  if (ret != LZMA_OK) return Fail(Error(LzmaMessage(ret), ErrorCode::Invalid));
  reader.started_ = true;
  reader.in_.resize(kInBlock);
  reader.out_.resize(kOutBlock);
  int64_t n = reader.decode();
  if (n < 0) return Fail(Error(reader.message_, ErrorCode::Invalid));
  // May be 0 for empty data, which Read still has to report as the end; that is why -1 marks
  // nothing held.
  reader.primed_ = n;
  return {};
}

XzReader::~XzReader() {
  if (started_) lzma_end(&strm_);
}

int64_t XzReader::Read(const void** out) {
  *out = out_.data();
  if (primed_ >= 0) {
    int64_t n = primed_;
    primed_ = -1;
    return n;
  }
  return decode();
}

int64_t XzReader::decode() {
  strm_.next_out = out_.data();
  strm_.avail_out = out_.size();
  while (!streamEnded_ && strm_.avail_out > 0) {
    if (strm_.avail_in == 0 && !inputEnded_) {
      auto n = file_->ReadSome(in_.data(), in_.size());
      if (!n) {
        message_ = n.error().Message();
        return -1;
      }
      // From here on lzma_code gets LZMA_FINISH, which LZMA_CONCATENATED needs before it reports
      // the stream's end. A file cut short then makes no progress and ends in LZMA_BUF_ERROR.
      if (*n == 0) inputEnded_ = true;
      consumed_ += static_cast<int64_t>(*n);
      strm_.next_in = in_.data();
      strm_.avail_in = *n;
    }
    lzma_ret ret = lzma_code(&strm_, inputEnded_ ? LZMA_FINISH : LZMA_RUN);
    if (ret == LZMA_STREAM_END) {
      streamEnded_ = true;
    } else if (ret != LZMA_OK) {
      message_ = LzmaMessage(ret);
      return -1;
    }
  }
  // Data of 2.5 MiB comes as 1 MiB, 1 MiB and 512 KiB, then as 0, since streamEnded_ skips the
  // loop.
  return static_cast<int64_t>(out_.size() - strm_.avail_out);
}

}  // namespace mv::archives
