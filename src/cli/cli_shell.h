#pragma once
// The command line's stand-in for the desktop shell: "dl:progress" events go to an inbox
// that the main thread drains; there is no window, tray or dialog.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell_runtime.h"

namespace mv::cli {

struct ProgressEvent {
  nlohmann::json job;  // the JobState record
  double at = 0;       // seconds on the steady clock when it arrived
};

//! Seconds on the steady clock, the time base of events and of the speed meter.
double SteadySeconds();

class EventInbox {
 public:
  void Push(ProgressEvent event);
  //! Wakes Wait() without an event (Ctrl-C, an installation finished).
  void Nudge();
  //! Takes every queued event, waiting up to `limit` for the first one or a nudge.
  std::vector<ProgressEvent> Wait(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ProgressEvent> events_;
  bool nudged_ = false;
};

class CliShellApp final : public platform::ShellApp {
 public:
  explicit CliShellApp(EventInbox& inbox) : inbox_(inbox) {}
  void Emit(std::string_view event, const nlohmann::json& data) override;
  void QuitOnUiThread() override {}
  //! No dialogs on a command line: "应用未就绪".
  Result<std::string> OpenFileDialog(const platform::OpenFileOptions& options) override;
  Result<std::string> ChooseFolderDialog(const platform::ChooseFolderOptions& options) override;

 private:
  EventInbox& inbox_;
};

class NoWindow final : public platform::ShellWindow {
 public:
  void Show() override {}
  void Hide() override {}
  void Focus() override {}
  void Minimise() override {}
};

class NoTray final : public platform::ShellTray {
 public:
  void Show() override {}
};

}  // namespace mv::cli
