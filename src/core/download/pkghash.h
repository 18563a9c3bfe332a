#pragma once
// MD5 of a package file, with progress for the "verifying" phase of a download.
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace mv::pkghash {

//! (bytes hashed, file size): called with (0, size) first, then at most every 200 ms, and
//! with (size, size) at the end.
using HashProgress = std::function<void(int64_t done, int64_t total)>;

//! The file's MD5 as 32 lower-case hex digits. Open and read failures come back as Io errors.
Result<std::string> FileMD5WithProgress(const std::string& path, const HashProgress& progress = {});

}  // namespace mv::pkghash
