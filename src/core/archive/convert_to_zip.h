#pragma once
// Re-packing of a downloaded tar.xz / tar.zst package as a zip beside it.
#include <string>

#include "core/archive/progress.h"
#include "base/error.h"

namespace mv::archives {

//! Re-packs a tar.xz / tar.zst package as the zip target through a temporary folder
//! "mv-arc2zip-*". A zip source is skipped, as is a target zip not older than the source.
Result<void> ConvertArchiveToZip(const std::string& source, const std::string& target, const Progress& progress);

}  // namespace mv::archives
