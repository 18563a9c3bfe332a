#pragma once
// One zstd frame per file: a new file compressed on its own, a changed one against the old
// file as a referenced prefix (what `zstd --patch-from` does). Both ends work on mapped files,
// so neither holds a whole file in the heap: the maker reads the new file through its mapping
// and the applier decodes straight into the mapped output file.
#include <cstdint>
#include <functional>
#include <span>

#include "base/error.h"
#include "platform/files.h"

namespace mv::patch {

class PatchReader;

//! A window (log2) covering a reference of refSize and a file of size, within [10, maxLog]:
//! a delta's matches reach back over both.
int WindowLogFor(std::uint64_t refSize, std::uint64_t size, int maxLog);

//! Compresses input, against reference when it is not empty, into out; the frame's size.
Result<std::uint64_t> CompressFrame(std::span<const unsigned char> input, std::span<const unsigned char> reference,
                                    int level, int windowLog, platform::FileHandle& out);

//! Decodes the reader's current member (one frame) into output, which must come out exactly
//! full; a frame that wants a larger window than windowLogMax, or more or fewer bytes than
//! output holds, fails. written(n) follows the bytes decoded so far.
Result<void> DecodeFrame(PatchReader& reader, std::span<const unsigned char> reference, std::span<unsigned char> output,
                         int windowLogMax, const std::function<Result<void>(std::uint64_t)>& written);

}  // namespace mv::patch
