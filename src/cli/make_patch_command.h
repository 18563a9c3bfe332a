#pragma once
// make-patch: a content patch between two packages of a product, for a vendor's catalogue.
#include "cli/cli_options.h"
#include "cli/exit_status.h"

namespace mv::cli {

ExitStatus RunMakePatch(const CliOptions& options);

}  // namespace mv::cli
