#pragma once
// The permission bits extracted files get.
#include <cstdint>

namespace mv::archives {

//! The permission bits to create an extracted file with: read, write and execute bits only
//! (never setuid, setgid or sticky), 0644 when the archive gives none.
unsigned SafeFileMode(uint32_t archiveMode);

}  // namespace mv::archives
