#pragma once
// An xz decoder over an open file for the tar reader: liblzma's threaded decoder, which
// decodes the blocks of a multi-block file (as xz -T writes them) on several threads and a
// single-block file on the calling thread as before.
#include <cstdint>
#include <string>
#include <vector>

#include <lzma.h>

#include "base/error.h"
#include "platform/files.h"

namespace mv::archives {

//! True when the file's first block records its sizes, as xz -T writes blocks: only such
//! blocks can be decoded side by side; others are left to the one-thread decoder.
bool HasSizedBlocks(platform::FileHandle& file);

class XzReader {
 public:
  //! Starts decoding file (read from where it stands, kept open by the caller) and decodes the first piece, so that data that is not
  //! xz fails here with "not an xz stream".
  static Result<void> Open(XzReader& reader, platform::FileHandle& file);
  XzReader() = default;
  ~XzReader();
  XzReader(const XzReader&) = delete;
  XzReader& operator=(const XzReader&) = delete;

  //! The next decoded bytes (0 at the end of the data, -1 on an error, see Message()); the
  //! pointer stays valid until the next call.
  int64_t Read(const void** out);
  //! Compressed bytes taken from the file so far.
  int64_t Consumed() const { return consumed_; }
  const std::string& Message() const { return message_; }

 private:
  int64_t decode();

  platform::FileHandle* file_ = nullptr;
  lzma_stream strm_ = LZMA_STREAM_INIT;
  bool started_ = false;
  bool inputEnded_ = false;
  bool streamEnded_ = false;
  int64_t consumed_ = 0;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  int64_t primed_ = -1;  // bytes decoded by Open and not yet handed out
  std::string message_;
};

}  // namespace mv::archives
