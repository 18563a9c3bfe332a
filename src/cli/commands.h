#pragma once
// The commands of the command line, each over the service's operations only.
#include "cli/exit_status.h"
#include "cli/session.h"

namespace mv::cli {

ExitStatus RunList(Session& s);
ExitStatus RunInstall(Session& s);
ExitStatus RunInstalled(Session& s);
ExitStatus RunUpgrade(Session& s);
ExitStatus RunUninstall(Session& s);
ExitStatus RunStatus(Session& s);

//! Dispatches on options.command after Session::Open().
ExitStatus RunCommand(Session& s);

}  // namespace mv::cli
