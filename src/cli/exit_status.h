#pragma once
// Exit statuses of the command-line front end; the help text lists them.
#include "base/error.h"

namespace mv::cli {

enum ExitStatus : int {
  kExitOK = 0,               // everything asked for ended as asked
  kExitFailed = 1,           // another failure: catalogue not loaded, operation refused, cancelled
  kExitBadArgument = 2,      // refused argument: unknown command, option, component or suite
  kExitDownloadFailed = 3,   // a download did not finish
  kExitInstallFailed = 4,    // an installation failed
  kExitInterrupted = 130,    // Ctrl-C: downloads paused, partial files kept for the next run
};

//! The exit status of a run that ends on an error: its code decides. A catalogue that cannot
//! be loaded counts as NotReady, a refused install root as Invalid.
ExitStatus ExitStatusFor(ErrorCode code);

}  // namespace mv::cli
