#pragma once
// Keeps other processes (the desktop program, the web host, command lines) off an install
// root while this one writes under it: one advisory lock, <root>/Downloader/.lock, held while
// any operation of this process writes there. Inside the process the operations share it and
// keep off each other by their component claims.
//
// A second process is refused at once rather than made to wait: its operation fails with
// kRootBusyMessage and the user or script tries again. A wait would hold a caller's thread
// (a page call, a web host lane, the command line) for as long as the other process works,
// with nothing to show for it but a silent row, and could never be told from a hang.
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/error.h"
#include "platform/file_lock.h"

namespace mv {

inline constexpr const char* kRootBusyMessage =
    "另一个下载器进程（桌面程序、网页版或命令行）正在使用此安装目录，请等它完成后再试";

class RootWriteLock {
 public:
  //! One holder's share; the lock goes back when the last share of the process goes.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class RootWriteLock;
    Hold(RootWriteLock* owner, std::string root) : owner_(owner), root_(std::move(root)) {}
    RootWriteLock* owner_ = nullptr;
    std::string root_;
  };

  RootWriteLock() = default;
  RootWriteLock(const RootWriteLock&) = delete;
  RootWriteLock& operator=(const RootWriteLock&) = delete;

  //! A share of root's lock; the first share takes the lock file (making Downloader when
  //! missing). Held by another process: ErrorCode::Busy with kRootBusyMessage. A blank root
  //! gives an empty share: there is nothing under it to keep.
  Result<Hold> Take(const std::string& root);

 private:
  void release(const std::string& root);

  struct Entry {
    platform::FileLock lock;
    int shares = 0;
  };
  std::mutex mu_;  // never held across file work
  std::condition_variable opened_;
  std::set<std::string> opening_;  // roots whose lock file a Take is opening now
  std::map<std::string, Entry> held_;
};

}  // namespace mv
