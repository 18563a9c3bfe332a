/*
 * Turns an error into text for its two outside readers: the whole cause chain for the log, and a
 * fixed word per code for JSON answers.
 */
#include "base/error.h"

namespace mv {

std::string Error::Chain() const {
  std::string out = message_;
  // Compared with the text built so far: "open a: denied" caused by "denied" gains nothing, while
  // a cause "timeout" appends " <- timeout".
  for (const Error* e = Cause(); e; e = e->Cause())
    if (out.find(e->message_) == std::string::npos) out += " <- " + e->message_;
  return out;
}


std::string_view ErrorCodeWord(ErrorCode code) {
  switch (code) {
    case ErrorCode::Generic: return "generic";
    case ErrorCode::Io: return "io";
    case ErrorCode::Network: return "network";
    case ErrorCode::Http: return "http";
    case ErrorCode::Checksum: return "checksum";
    case ErrorCode::PathEscape: return "path_escape";
    case ErrorCode::Cancelled: return "cancelled";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::Invalid: return "invalid";
    case ErrorCode::NotReady: return "not_ready";
    case ErrorCode::Busy: return "busy";
    case ErrorCode::Unsupported: return "unsupported";
    case ErrorCode::NoRoot: return "no_root";
    case ErrorCode::NotInstalled: return "not_installed";
    case ErrorCode::DiskFull: return "disk_full";
  }
  // Reached only by a value outside the enumerators.
  return "generic";
}

}  // namespace mv
