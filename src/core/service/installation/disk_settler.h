#pragma once
// Keeps an extraction's data moving to the disk while it is written, from a thread of its own,
// so that the sync before the stamp finds little left: whenever the unpacker reports progress
// and no sync is running, the file system holding the folder is synced once more. The
// extraction never waits for it; errors are left for the final sync to report.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/archive/progress.h"

namespace mv::installcomponent {

class DiskSettler {
 public:
  explicit DiskSettler(std::string folder);
  ~DiskSettler();  // Stop()
  DiskSettler(const DiskSettler&) = delete;
  DiskSettler& operator=(const DiskSettler&) = delete;

  //! inner with a nudge to this settler before each report; this settler must outlive it.
  archives::Progress Watching(archives::Progress inner);
  //! Ends the thread, after the sync under way if any.
  void Stop();

 private:
  void run();

  const std::string folder_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool nudged_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace mv::installcomponent
