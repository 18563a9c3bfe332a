#pragma once
// The main window as the service sees it: hiding to the tray only hides the window while a
// tray host shows the icon that brings it back; without one the window is minimised instead,
// and a window hidden when the host goes away comes back minimised. Callable from any thread.
#include <memory>
#include <mutex>

#include "platform/shell_runtime.h"

namespace mv::shell {

class TrayAwareWindow final : public platform::ShellWindow {
 public:
  explicit TrayAwareWindow(std::shared_ptr<platform::ShellWindow> window);

  void Show() override;
  //! Hides into the tray while a host is present, otherwise minimises.
  void Hide() override;
  void Focus() override;
  void Minimise() override;

  //! The desktop's tray host appeared or went away. Until the first call there is none.
  void SetTrayHostPresent(bool present);

 private:
  std::shared_ptr<platform::ShellWindow> window_;
  std::mutex mu_;
  bool hostPresent_ = false;
  bool hiddenInTray_ = false;
};

}  // namespace mv::shell
