#include "cli/exit_status.h"

namespace mv::cli {

ExitStatus ExitStatusFor(ErrorCode code) {
  switch (code) {
    case ErrorCode::Invalid:
    case ErrorCode::NotFound: return kExitBadArgument;
    case ErrorCode::Network:
    case ErrorCode::Http:
    case ErrorCode::Checksum: return kExitDownloadFailed;
    case ErrorCode::Generic:
    case ErrorCode::Io:
    case ErrorCode::PathEscape:
    case ErrorCode::Cancelled:
    case ErrorCode::NotReady:
    case ErrorCode::NoRoot:
    case ErrorCode::NotInstalled:
    case ErrorCode::DiskFull:
    case ErrorCode::Busy:
    case ErrorCode::Unsupported: return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace mv::cli
