#pragma once
// Compression of files into raw Deflate on a few worker threads, ahead of a writer that
// takes the results strictly in the order the files were added.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace mv::archives {

//! One piece of a file's compressed data. A file is one piece, or several for a large file
//! (each primed with the previous piece's last 32 KiB, so the pieces join into one stream).
struct DeflatePiece {
  std::vector<unsigned char> data;  // raw Deflate, to be appended to the file's earlier pieces
  uint32_t crc = 0;                 // CRC-32 of this piece's uncompressed bytes
  int64_t size = 0;                 // uncompressed bytes in this piece
};

//! Add() and Take() are called from one writer thread; workers never hold more than a
//! bounded number of finished pieces, so memory stays flat however large the tree.
class DeflatePool {
 public:
  //! Pieces of up to kPieceBytes; files up to that size are compressed whole.
  static constexpr int64_t kPieceBytes = 1 << 20;

  explicit DeflatePool(int threads = DefaultThreads());
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  //! Queues a file of the given size; answers how many pieces Take() will give for it.
  int Add(const std::string& path, int64_t size);
  //! The next piece in queue order, waiting for it; a read error of its file comes back here.
  Result<DeflatePiece> Take();

  static int DefaultThreads();

 private:
  struct Task {
    std::string path;
    int64_t offset = 0;
    int64_t size = 0;
    bool last = true;
    bool done = false;
    Result<DeflatePiece> result = DeflatePiece{};
  };
  void work();

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;  // from the next piece to take on
  size_t started_ = 0;      // tasks_[0, started_) are handed to a worker or finished
  size_t ahead_ = 0;        // at most this many pieces started and not yet taken
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace mv::archives
