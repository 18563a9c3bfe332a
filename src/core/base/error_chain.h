#pragma once
// The whole cause chain of an error in one line, for the log: each cause whose text the
// error above it does not already embed is appended after " <- ".
#include <string>

#include "core/base/error.h"

namespace mv {

std::string describeChain(const Error& error);

}  // namespace mv
