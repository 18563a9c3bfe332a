#pragma once
// Packing a folder into a zip with Deflate.
#include <string>

#include "core/archive/progress.h"
#include "base/error.h"

namespace mv::archives {

//! Packs the folder source into the zip target (entry names relative to source, "/"
//! separators, folders with a trailing "/", links left out). The zip is written as
//! target + ".partial" and renamed; a failure never leaves a zip under target's name.
Result<void> CreateZip(const std::string& source, const std::string& target, const Progress& progress);

}  // namespace mv::archives
