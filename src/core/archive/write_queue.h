#pragma once
// Hands the file writes of an extraction to a second thread, so that decoding and writing
// overlap. The queue holds at most a few MiB of data; a write error stops the producer at
// its next push.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"

namespace mv::archivex {

class WriteQueue {
 public:
  WriteQueue();
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Each returns false once the writer has failed; Finish() then gives the error.
  bool MakeDir(std::string path);
  //! Creates the parent folders, then creates or truncates the file with mode.
  bool OpenFile(std::string path, unsigned mode);
  bool Write(std::vector<char> data);
  bool CloseFile();

  //! Waits until everything queued is written; the first error of the writer, if any.
  Result<void> Finish();

 private:
  enum class Kind { Dir, Open, Data, Close, End };
  struct Op {
    Kind kind;
    std::string path;
    unsigned mode = 0;
    std::vector<char> data;
  };
  bool Push(Op op);
  void Run();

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
