#pragma once
// The command line: one command, its targets and the options, in any order.
#include <string>
#include <vector>

#include "base/error.h"

namespace mv::cli {

enum class Command { None, List, Install, Installed, Upgrade, Uninstall, Status, Layout, MakePatch };

struct CliOptions {
  Command command = Command::None;
  std::vector<std::string> targets;  // suite or component ids; for layout the folder first
  std::string root;                  // --root; empty: the service's default root
  std::string catalogue;             // --catalog address or file; empty: the default catalogue
  std::string fromVersion;           // --from (make-patch)
  std::string toVersion;             // --to (make-patch)
  bool json = false;
  bool yes = false;
  bool convertZip = false;
  bool help = false;
  bool version = false;
};

//! Reads argv[1..]; a refused argument comes back as an error with a Chinese message.
Result<CliOptions> ParseArguments(const std::vector<std::string>& args);

//! The --help text: Chinese, with the English command names and the exit statuses.
std::string HelpText();

}  // namespace mv::cli
