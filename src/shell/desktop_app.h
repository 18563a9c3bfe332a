#pragma once
// The desktop program's application handle for the service: events go to the main window's
// page, dialogs are GTK file choosers run on the UI thread, quitting ends the GTK loop.
#include <memory>

#include "platform/shell_runtime.h"

namespace mv::shell {

class MainWindow;

class DesktopApp final : public platform::ShellApp {
 public:
  explicit DesktopApp(std::shared_ptr<MainWindow> window);

  void Emit(std::string_view event, const nlohmann::json& data) override;
  //! Destroys the window and ends the event loop on the UI thread, waiting for it.
  void QuitOnUiThread() override;
  Result<std::string> OpenFileDialog(const platform::OpenFileOptions& options) override;
  Result<std::string> ChooseFolderDialog(const platform::ChooseFolderOptions& options) override;

 private:
  std::shared_ptr<MainWindow> window_;
};

}  // namespace mv::shell
