/*
 * Keeps an archive mode's permission bits: 0104755 becomes 0755, 0 becomes 0644.
 */
#include "core/archive/file_out.h"

namespace mv::archives {

unsigned SafeFileMode(uint32_t archiveMode) {
  unsigned perm = archiveMode & 0777;
  return perm == 0 ? 0644 : perm;
}

}  // namespace mv::archives
