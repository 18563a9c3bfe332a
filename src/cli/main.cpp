// morvelant-downloader-cli: the downloader's operations for scripts, servers and CI
// machines, over the same service and operation table as the page.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/make_patch_command.h"
#include "cli/session.h"
#include "base/build_settings.h"
#include "platform/process_control.h"

namespace {

// Stop requests (Ctrl+C, termination) reach one waiting thread. While work is under way the
// first one asks for a clean pause; otherwise, or on a second one, the program ends at once.
void watchStopRequests(mv::platform::StopRequests& stops, mv::cli::Session& session) {
  stops.Watch([&session] {
    if (!session.busy.load() || session.interrupted.exchange(true)) {
      // Wrapping was switched off for the live bars: switch it back on before leaving.
      if (mv::platform::IsTerminal(session.progressOut)) std::fputs("\x1b[?7h", session.progressOut);
      std::fputs("\n", stderr);
      mv::platform::ExitNow(mv::cli::kExitInterrupted);
    }
    session.inbox.Nudge();
  });
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = mv::cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    fmt::print(stderr, "{}\n运行 morvelant-downloader-cli --help 查看用法\n", parsed.error().Message());
    return mv::cli::ExitStatusFor(parsed.error().Code());
  }
  if (parsed->help) {
    fmt::print("{}", mv::cli::HelpText());
    return mv::cli::kExitOK;
  }
  if (parsed->version) {
    fmt::print("morvelant-downloader-cli {}\n", mv::build::kVersion);
    return mv::cli::kExitOK;
  }

  // Works on package files alone: no install root, catalogue or service.
  if (parsed->command == mv::cli::Command::MakePatch) return mv::cli::RunMakePatch(*parsed);

  // Made before any thread starts, so that only the waiting thread takes the requests.
  mv::platform::StopRequests stops;

  mv::cli::Session session(std::move(*parsed));
  watchStopRequests(stops, session);
  if (auto refused = session.Open()) return *refused;
  return mv::cli::RunCommand(session);
}
