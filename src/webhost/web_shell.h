#pragma once
// The web host's stand-ins for the desktop shell: events go to the page's event streams,
// there is no window or tray, dialogs are unavailable, and quitting stops the host.
#include <functional>
#include <string>

#include "platform/shell_runtime.h"
#include "webhost/event_hub.h"

namespace mv::webhost {

//! What a dialog answers in a host without dialogs: by default the failure "应用未就绪".
//! Only test builds of the host supply another answer.
using DialogAnswer = std::function<Result<std::string>()>;

class WebShellApp final : public platform::ShellApp {
 public:
  //! requestStop must return at once: QuitApp arrives on a request thread that the stop waits for.
  WebShellApp(EventHub& hub, std::function<void()> requestStop, DialogAnswer dialogAnswer = {});

  void Emit(std::string_view event, const nlohmann::json& data) override;
  void QuitOnUiThread() override;
  Result<std::string> OpenFileDialog(const platform::OpenFileOptions& options) override;
  Result<std::string> ChooseFolderDialog(const platform::ChooseFolderOptions& options) override;

 private:
  Result<std::string> answerDialog() const;

  EventHub& hub_;
  std::function<void()> requestStop_;
  DialogAnswer dialogAnswer_;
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
