#pragma once
// Hands the file writes of an extraction to a second thread, so that decoding and writing
// overlap. The queue holds at most a few MiB of data; a write error stops the producer at
// its next push. Every folder and file is opened below the destination without following a
// link, and an existing file is replaced, never written through (it may be read-only).
// The queue also holds the extraction to its budget as bytes are pushed; a package refused
// that way is taken back: what it made is removed and the files it replaced are restored.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/archive/extract_budget.h"
#include "base/error.h"
#include "platform/files.h"

namespace mv::archives {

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
  //! destMade: the extraction made dest itself, so that taking it back removes it whole.
  WriteQueue(std::string absDest, platform::FileHandle dest, ExtractBudget budget, bool destMade);
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Each returns false once the writer has failed or the budget refused; Finish() then
  // gives the error.
  //! One more entry of the archive, whatever its kind.
  bool CountEntry();
  bool MakeDir(std::string path);
  //! Creates the parent folders, then creates the file anew with mode. Its data may not pass
  //! declared bytes, and declared must fit in what the budget has left.
  bool OpenFile(std::string path, unsigned mode, int64_t declared = kUnknownSize);
  bool Write(DataChunk data);
  bool CloseFile();
  //! Gives the file at from, queued and closed before, a second name at path (a hard link
  //! where the file system allows, else a copy; always a copy on Windows). Its bytes count against
  //! the budget like written data, so that many names of one large file cannot pass it.
  bool LinkFile(std::string path, std::string from, int64_t bytes);

  //! Waits until everything queued is written; the first error of the writer, if any. After
  //! a refusal of the budget, what was written is taken back first.
  Result<void> Finish();

 private:
  enum class Kind { Dir, Open, Data, Close, Link, End };
  struct Op {
    Kind kind;
    std::string path;
    unsigned mode = 0;
    DataChunk data;
    std::string from;  // Link: the file that gets the second name
  };
  bool Push(Op op);
  void Run();
  Result<void> Apply(Op& op, std::optional<platform::FileHandle>& file);
  Result<void> ApplyLink(const Op& op);
  //! Moves an old file at relative aside, once per name, unless its folder is new.
  Result<void> NoteReplaced(const platform::FileHandle& parent, std::string relative);
  //! The folder at relative, opened (and made) once and kept while entries stay in it.
  Result<const platform::FileHandle*> FolderBelow(std::string_view relative);
  Result<std::string> RelativeOf(const std::string& path) const;
  bool Refuse(Error e);
  //! Notes which folders of relative are missing, that is, about to be made by us.
  void NoteFolders(const std::string& relative);
  //! Moves an old file at name aside before it is replaced, so that a refusal can restore it.
  Result<void> KeepOld(const platform::FileHandle& parent, const std::string& folder, const std::string& name);
  void TakeBack();
  void DropKept();

  const std::string absDest_;
  platform::FileHandle dest_;
  // The folder of the last file: entries mostly come folder by folder.
  std::string lastFolder_;
  std::optional<platform::FileHandle> lastFolderHandle_;
  bool lastFolderMade_ = false;

  // The producer's side of the budget.
  const ExtractBudget budget_;
  int64_t entries_ = 0;
  int64_t written_ = 0;
  int64_t fileLeft_ = kUnknownSize;
  int64_t fileDeclared_ = kUnknownSize;
  std::string fileName_;

  // What the writer made, to take back after a refusal (only the writer thread, then Finish).
  struct Kept {
    std::string folder, name, aside;
  };
  const bool destMade_ = false;
  std::unordered_set<std::string> knownFolders_;
  std::unordered_set<std::string> madeFolders_;
  std::vector<std::string> madeFolderList_;
  std::unordered_set<std::string> madeFiles_;
  std::vector<std::string> madeFileList_;
  std::vector<Kept> kept_;
  bool takeBack_ = false;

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

}  // namespace mv::archives
