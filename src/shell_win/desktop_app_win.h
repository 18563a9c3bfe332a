#pragma once
// The desktop program's application handle for the service on Windows: events go to the main
// window's page, dialogs are the system's IFileOpenDialog run on the UI thread, quitting
// removes the tray icon and destroys the window, which ends the message loop.
#include <memory>

#include "platform/shell_runtime.h"

namespace mv::shellwin {

class MainWindow;
class TrayIcon;

class DesktopApp final : public platform::ShellApp {
 public:
  DesktopApp(std::shared_ptr<MainWindow> window, std::shared_ptr<TrayIcon> tray);

  void Emit(std::string_view event, const nlohmann::json& data) override;
  void QuitOnUiThread() override;
  Result<std::string> OpenFileDialog(const platform::OpenFileOptions& options) override;
  Result<std::string> ChooseFolderDialog(const platform::ChooseFolderOptions& options) override;

 private:
  std::shared_ptr<MainWindow> window_;
  std::shared_ptr<TrayIcon> tray_;
};

}  // namespace mv::shellwin
