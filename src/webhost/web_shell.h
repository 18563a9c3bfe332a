#pragma once
// The web host's stand-ins for the desktop shell: events go to the page's event streams,
// there is no window or tray, dialogs are unavailable, and quitting stops the host.
#include <functional>
#include <string>

#include "platform/shell_runtime.h"
#include "webhost/event_hub.h"

namespace mv::webhost {

class WebShellApp final : public platform::ShellApp {
 public:
  //! requestStop must return at once: QuitApp arrives on a request thread that the stop waits for.
  WebShellApp(EventHub& hub, std::function<void()> requestStop);

  void Emit(std::string_view event, const nlohmann::json& data) override;
  void QuitOnUiThread() override;
  //! Fail with "应用未就绪"; the environment variable MV_TEST_DIALOG_ANSWER, when set, is
  //! returned instead (a seam for end-to-end tests; an empty value means "cancelled").
  Result<std::string> OpenFileDialog(const platform::OpenFileOptions& options) override;
  Result<std::string> ChooseFolderDialog(const platform::ChooseFolderOptions& options) override;

 private:
  EventHub& hub_;
  std::function<void()> requestStop_;
};

class HeadlessWindow final : public platform::ShellWindow {
 public:
  void Show() override {}
  void Hide() override {}
  void Focus() override {}
  void Minimise() override {}
};

class HeadlessTray final : public platform::ShellTray {
 public:
  void Show() override {}
};

}  // namespace mv::webhost
