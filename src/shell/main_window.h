#pragma once
// The main window: a frameless, fixed 960 × 780 GTK window holding the web view that shows
// the embedded page under mv-app://app/. Owns the page bridge's desktop channel. Create and
// use on the UI thread, except where a method says otherwise.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell_runtime.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace mv {
class DownloaderService;
}

namespace mv::shell {

struct MainWindowHooks {
  //! Asked before the window closes; false cancels the close.
  std::function<bool()> allowClose;
  //! An http(s) address the page tried to navigate to or open in a new window.
  std::function<void(const std::string& url)> openExternal;
  //! An error the web view reports while running.
  std::function<void(const std::string& message)> reportError;
};

class MainWindow final : public platform::ShellWindow {
 public:
  MainWindow(DownloaderService& service, MainWindowHooks hooks);
  ~MainWindow() override;

  //! Starts loading the page ("/" of the page's origin).
  void LoadPage();
  //! Delivers an event to the page; callable from any thread.
  void DeliverEvent(std::string_view name, const nlohmann::json& data);
  //! Destroys the window on the UI thread (the close hook is bypassed by the caller's flag).
  void Destroy();

  // ShellWindow: callable from any thread.
  void Show() override;
  void Hide() override;
  void Focus() override;
  void Minimise() override;

  GtkWidget* Widget() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

inline constexpr const char* kPageScheme = "mv-app";
inline constexpr const char* kPageOrigin = "mv-app://app";
inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 780;

}  // namespace mv::shell
