#pragma once
// Hands the file writes of an extraction to a second thread, so that decoding and writing
// overlap. The queue holds at most a few MiB of data; a write error stops the producer at
// its next push. Every folder and file is opened below the destination without following a
// link, and an existing file is replaced, never written through (it may be read-only).
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "platform/files.h"

namespace mv::archivex {

//! Bytes on their way to the writer. Allocated without zeroing, since the producer fills
//! them anyway; size may be lowered to what was filled.
//! Gives a full-size chunk buffer back to the pool, anything else to the heap.
struct ChunkRecycle {
  size_t capacity = 0;
  void operator()(char* p) const;
};

struct DataChunk {
  std::unique_ptr<char[], ChunkRecycle> bytes;
  size_t size = 0;

  //! n bytes, not zeroed. Large chunks come from a small pool of reused buffers: a fresh
  //! buffer of that size is mapped and faulted in page by page, which costs more than
  //! writing it out.
  static DataChunk Allocate(size_t n);
  char* data() { return bytes.get(); }
};

class WriteQueue {
 public:
  //! absDest is the absolute form of the folder open as dest; queued paths lie below it.
  WriteQueue(std::string absDest, platform::FileHandle dest);
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Each returns false once the writer has failed; Finish() then gives the error.
  bool MakeDir(std::string path);
  //! Creates the parent folders, then creates the file anew with mode.
  bool OpenFile(std::string path, unsigned mode);
  bool Write(DataChunk data);
  bool CloseFile();

  //! Waits until everything queued is written; the first error of the writer, if any.
  Result<void> Finish();

 private:
  enum class Kind { Dir, Open, Data, Close, End };
  struct Op {
    Kind kind;
    std::string path;
    unsigned mode = 0;
    DataChunk data;
  };
  bool Push(Op op);
  void Run();
  Result<void> Apply(Op& op, std::optional<platform::FileHandle>& file);
  //! The folder at relative, opened (and made) once and kept while entries stay in it.
  Result<const platform::FileHandle*> FolderBelow(std::string_view relative);
  Result<std::string> RelativeOf(const std::string& path) const;

  const std::string absDest_;
  const platform::FileHandle dest_;
  // The folder of the last file: entries mostly come folder by folder.
  std::string lastFolder_;
  std::optional<platform::FileHandle> lastFolderHandle_;

  std::mutex mu_;
  // Each side is woken only when it waits, so a steady stream costs few wake-ups.
  std::condition_variable hasWork_;
  std::condition_variable hasRoom_;
  bool writerWaiting_ = false;
  bool producerWaiting_ = false;
  std::deque<Op> ops_;
  size_t queuedBytes_ = 0;
  std::optional<Error> error_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace mv::archivex
