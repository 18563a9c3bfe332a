#pragma once
// One run of the command line: the service with the command line's shell attached, the
// install root and catalogue chosen by the options, and the Ctrl-C flag.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_options.h"
#include "cli/cli_shell.h"
#include "cli/exit_status.h"
#include "core/service/downloader_service.h"

namespace mv::cli {

//! True for an http or https address (any letter case); anything else names a file.
bool IsWebAddress(const std::string& s);

struct Session {
  explicit Session(CliOptions opts);

  //! Calls an operation by name; a failure's message is the service's, unchanged.
  Result<nlohmann::json> Call(std::string_view name, nlohmann::json args = nlohmann::json::array());

  //! Sets the install root and loads the catalogue; on failure prints why and gives the
  //! exit status.
  std::optional<ExitStatus> Open();

  //! Prints a failure's message (and with --json its JSON form, the code's word beside the
  //! message) and gives the exit status its code maps to.
  ExitStatus Failed(const Error& error);
  //! Prints a JSON document on standard output.
  void PrintJson(const nlohmann::json& doc);

  CliOptions options;
  EventInbox inbox;
  std::atomic<bool> interrupted{false};
  std::atomic<bool> busy{false};  // Ctrl-C pauses (set) or ends the program at once (clear)
  //! Progress goes to standard error when standard output carries the JSON document.
  std::FILE* progressOut = stdout;
  std::unique_ptr<DownloaderService> svc;
};

}  // namespace mv::cli
