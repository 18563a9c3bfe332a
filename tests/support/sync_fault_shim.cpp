// fdatasync and fsync of the test executable: the injected error while one is set, else the
// C library's own call. Linked into a test, these win over the library's symbols for every
// call the program makes.
#include <dlfcn.h>

#include <cerrno>

#include "support/sync_fault.h"

namespace mv::testsupport {
std::atomic<int> syncFault{0};
}

namespace {

using SyncCall = int (*)(int);

int injectedOr(const char* name, int fd) {
  if (int err = mv::testsupport::syncFault.load()) {
    errno = err;
    return -1;
  }
  auto real = reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name));
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd);
}

}  // namespace

extern "C" int fdatasync(int fd) { return injectedOr("fdatasync", fd); }
extern "C" int fsync(int fd) { return injectedOr("fsync", fd); }
