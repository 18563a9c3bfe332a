#pragma once
// Makes the system's data syncs fail, as a disk that reports EIO (or ENOSPC at writeback)
// would. The test executable defines fdatasync and fsync itself (sync_fault_shim.cpp), which
// the program's calls reach before the C library's. Linux only.
#include <atomic>

namespace mv::testsupport {

//! The error number every fdatasync and fsync of the process fails with; 0: the real call.
extern std::atomic<int> syncFault;

class ScopedSyncFault {
 public:
  explicit ScopedSyncFault(int err) { syncFault.store(err); }
  ~ScopedSyncFault() { syncFault.store(0); }
  ScopedSyncFault(const ScopedSyncFault&) = delete;
  ScopedSyncFault& operator=(const ScopedSyncFault&) = delete;
};

}  // namespace mv::testsupport
