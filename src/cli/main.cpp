// morvelant-downloader-cli: the downloader's operations for scripts, servers and CI
// machines, over the same service and operation table as the page.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/session.h"
#include "core/base/build_settings.h"

namespace {

// SIGINT and SIGTERM reach one waiting thread. While work is under way the first one asks
// for a clean pause; otherwise, or on a second one, the program ends at once.
void watchStopSignals(const sigset_t& signals, mv::cli::Session& session) {
  std::thread([signals, &session] {
    for (;;) {
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) continue;
      if (!session.busy.load() || session.interrupted.exchange(true)) {
        // Wrapping was switched off for the live bars: switch it back on before leaving.
        if (isatty(fileno(session.progressOut))) std::fputs("\x1b[?7h", session.progressOut);
        std::fputs("\n", stderr);
        _exit(mv::cli::kExitInterrupted);
      }
      session.inbox.Nudge();
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = mv::cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    fmt::print(stderr, "{}\n运行 morvelant-downloader-cli --help 查看用法\n", parsed.error().Message());
    return mv::cli::kExitBadArgument;
  }
  if (parsed->help) {
    fmt::print("{}", mv::cli::HelpText());
    return mv::cli::kExitOK;
  }
  if (parsed->version) {
    fmt::print("morvelant-downloader-cli {}\n", mv::build::kVersion);
    return mv::cli::kExitOK;
  }

  // Blocked before any thread starts, so that only the waiting thread takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  mv::cli::Session session(std::move(*parsed));
  watchStopSignals(stopSignals, session);
  if (auto refused = session.Open()) return *refused;
  return mv::cli::RunCommand(session);
}
