// The stable-buffer parameters are zstd's experimental ones: they let the encoder read the
// mapped input in place and the decoder write into the mapped output in place, instead of
// each keeping a window-sized copy.
#define ZSTD_STATIC_LINKING_ONLY
#include "core/patch/frames.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/patch/container.h"

namespace mv::patch {
namespace {

constexpr size_t kChunk = 1 << 20;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

Error zstdError(const char* what, size_t code) {
  return Error(fmt::format("{}：{}", what, ZSTD_getErrorName(code)), ErrorCode::Invalid);
}

int highBit(std::uint64_t v) {
  int bit = 0;
  while (v >>= 1) bit++;
  return bit;
}

}  // namespace

int WindowLogFor(std::uint64_t refSize, std::uint64_t size, int maxLog) {
  const int wanted = highBit(std::max<std::uint64_t>({refSize, size, 1})) + 1;
  return std::clamp(wanted, ZSTD_WINDOWLOG_MIN, std::min(maxLog, static_cast<int>(ZSTD_WINDOWLOG_MAX)));
}

Result<std::uint64_t> CompressFrame(std::span<const unsigned char> input, std::span<const unsigned char> reference,
                                    int level, int windowLog, platform::FileHandle& out) {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return Fail("压缩失败：内存不足");
  ZSTD_CCtx* c = cctx.get();
  auto set = [&](ZSTD_cParameter p, int v) -> Result<void> {
    if (const size_t r = ZSTD_CCtx_setParameter(c, p, v); ZSTD_isError(r)) return Fail(zstdError("压缩参数无效", r));
    return {};
  };
  MV_TRY(set(ZSTD_c_compressionLevel, level));
  MV_TRY(set(ZSTD_c_windowLog, windowLog));
  MV_TRY(set(ZSTD_c_checksumFlag, 1));
  MV_TRY(set(ZSTD_c_stableInBuffer, 1));
  if (!reference.empty()) {
    // Long-distance matching finds the reference's runs however far back they lie.
    MV_TRY(set(ZSTD_c_enableLongDistanceMatching, 1));
    if (const size_t r = ZSTD_CCtx_refPrefix(c, reference.data(), reference.size()); ZSTD_isError(r))
      return Fail(zstdError("压缩失败", r));
  }
  if (const size_t r = ZSTD_CCtx_setPledgedSrcSize(c, input.size()); ZSTD_isError(r))
    return Fail(zstdError("压缩失败", r));

  std::vector<unsigned char> buffer(kChunk);
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  std::uint64_t total = 0;
  for (;;) {
    ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
    const size_t left = ZSTD_compressStream2(c, &o, &in, ZSTD_e_end);
    if (ZSTD_isError(left)) return Fail(zstdError("压缩失败", left));
    MV_TRY(out.WriteAll(buffer.data(), o.pos));
    total += o.pos;
    if (left == 0) return total;
  }
}

Result<void> DecodeFrame(PatchReader& reader, std::span<const unsigned char> reference, std::span<unsigned char> output,
                         int windowLogMax, const std::function<Result<void>(std::uint64_t)>& written) {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return Fail("解压失败：内存不足");
  ZSTD_DCtx* d = dctx.get();
  if (const size_t r = ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, windowLogMax); ZSTD_isError(r))
    return Fail(zstdError("解压参数无效", r));
  if (const size_t r = ZSTD_DCtx_setParameter(d, ZSTD_d_stableOutBuffer, 1); ZSTD_isError(r))
    return Fail(zstdError("解压参数无效", r));
  if (!reference.empty())
    if (const size_t r = ZSTD_DCtx_refPrefix(d, reference.data(), reference.size()); ZSTD_isError(r))
      return Fail(zstdError("解压失败", r));

  // An empty output still decodes into a valid (one-byte) buffer, which the frame must not use.
  unsigned char none = 0;
  ZSTD_outBuffer out{output.empty() ? &none : output.data(), output.size(), 0};
  std::vector<unsigned char> buffer(kChunk);
  size_t pending = 1;  // the decoder's hint: 0 once the frame is complete
  std::uint64_t reported = 0;
  for (;;) {
    const size_t n = MV_TRY(reader.Read(buffer.data(), buffer.size()));
    if (n == 0) break;
    ZSTD_inBuffer in{buffer.data(), n, 0};
    while (in.pos < in.size) {
      if (pending == 0) return Fail(Error("增量数据在帧结束后还有多余内容", ErrorCode::Invalid));
      const size_t inBefore = in.pos, outBefore = out.pos;
      pending = ZSTD_decompressStream(d, &out, &in);
      if (ZSTD_isError(pending)) return Fail(zstdError("增量数据无法解压", pending));
      // No step forward with the output full: the frame holds more than the manifest says.
      if (in.pos == inBefore && out.pos == outBefore && pending != 0)
        return Fail(Error("增量数据比清单记录的大", ErrorCode::Invalid));
    }
    if (out.pos > reported && written) {
      MV_TRY(written(out.pos));
      reported = out.pos;
    }
  }
  if (pending != 0) return Fail(Error("增量数据不完整", ErrorCode::Invalid));
  if (out.pos != output.size()) return Fail(Error("增量数据比清单记录的小", ErrorCode::Invalid));
  return {};
}

}  // namespace mv::patch
