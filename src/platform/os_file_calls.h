#pragma once
// The few system calls the portable half of files.h (files_portable.cpp) needs, one
// definition each in linux/ and win/. Only src/platform includes this.
#include <string>

#include "base/error.h"
#include "platform/files.h"

namespace mv::platform::os {

//! This process's id, for names no other process picks.
unsigned long ProcessId();
//! Gives the file exactly mode, whatever the process's mask; nothing where files have no
//! mode bits (Windows: the file inherits its folder's access list).
Result<void> SetExactMode(FileHandle& file, unsigned mode);

}  // namespace mv::platform::os
