#pragma once
// The main window on Windows: one frameless, fixed 960 × 780 top-level window holding the web
// view, the page bridge's web-message end (calls run on the shared worker lanes, answers and
// events go back on the UI thread) and the close hook. Made on the UI thread; the
// ShellWindow methods and DeliverEvent may be called from any thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell_runtime.h"
#include "shell_win/web_view.h"

namespace mv {
class DownloaderService;
}

namespace mv::shellwin {

struct MainWindowHooks {
  //! Asked on WM_CLOSE; false keeps the window (the page was asked instead).
  std::function<bool()> allowClose;
  //! An http(s) address the page tried to navigate to or open in a new window.
  std::function<void(const std::string& url)> openExternal;
  //! An error the web view reports.
  std::function<void(const std::string& message)> reportError;
};

inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 780;
inline constexpr const wchar_t* kWindowClass = L"MorvelantDownloaderWindow";

class MainWindow final : public platform::ShellWindow {
 public:
  MainWindow(DownloaderService& service, MainWindowHooks hooks, std::unique_ptr<WebView> view);
  ~MainWindow() override;

  //! Makes the window and starts the web view (UI thread).
  bool Create();
  void DeliverEvent(std::string_view name, const nlohmann::json& data);
  //! Destroys the window on the UI thread; its end posts WM_QUIT.
  void Destroy();
  HWND Handle() const;

  void Show() override;
  void Hide() override;
  void Focus() override;
  void Minimise() override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace mv::shellwin
