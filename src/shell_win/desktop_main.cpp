#include "shell_win/desktop_main.h"

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
#include "shell_common/runtime_gate.h"
#include "platform/single_instance.h"
#include "shell_common/shell_controller.h"
#include "shell_common/tray_aware_window.h"
#include "shell_win/desktop_app_win.h"
#include "shell_win/main_window_win.h"
#include "shell_win/tray_icon_win.h"
#include "shell_win/ui_thread_win.h"

namespace mv::shellwin {

namespace {

constexpr const char* kAppName = "Morvelant 开发者下载器";

// Calls of the page and the download run may still be working: end the process without
// running destructors under them.
[[noreturn]] void endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace

int RunDesktop(const WebViewFactory& makeView, std::shared_ptr<webview2::GateHost> gate) {
  // 1. One instance per user session: a later start hands over to the first and ends. It may
  // give the foreground away, so that the first instance's window can come to the front.
  auto [release, acquired] = singleinst::TryAcquire();
  if (!acquired) {
    ::AllowSetForegroundWindow(ASFW_ANY);
    singleinst::SignalExisting();
    return 0;
  }

  // 3. The runtime gate, before any window exists.
  webview2::SetHost(std::move(gate));
  if (!webview2::Ensure(kAppName)) {
    release();
    return 0;
  }

  // The dialogs and the web view are COM objects of this thread.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  InitUiThread();

  // 5. The service lives for the whole process.
  auto* service = new DownloaderService(std::string(manifest::BuiltinCatalogueText()));
  auto allowQuit = std::make_shared<std::atomic<bool>>(false);

  // 6-9. Window and close hook; the controller is made after them and reached through a cell.
  auto controller = std::make_shared<std::shared_ptr<shell::ShellController>>();
  MainWindowHooks hooks;
  hooks.allowClose = [controller] { return !*controller || (*controller)->AllowClose(); };
  hooks.openExternal = [service](const std::string& url) {
    std::thread([service, url] { (void)service->Call("OpenURL", nlohmann::json::array({url})); }).detach();
  };
  auto trayCell = std::make_shared<std::shared_ptr<TrayIcon>>();
  hooks.reportError = [trayCell](const std::string& message) {
    const Error error(message);
    webview2::ReportError(error);
    // Its box has told the user that the program ends; without its web view the window would
    // only stay blank.
    if (webview2::runtimeFailure(error)) {
      if (*trayCell) (*trayCell)->Remove();
      endProcess(1);
    }
  };
  auto window = std::make_shared<MainWindow>(*service, hooks, makeView());

  // 7, 10, 11. Tray icon, its menu and its click.
  TrayActions trayActions;
  trayActions.showMainWindow = [controller] { (*controller)->ShowMainWindow(); };
  trayActions.quit = [controller] { (*controller)->Quit(); };
  // Everyone but the application handle sees the window through the tray's eyes: without an
  // icon in the notification area, hiding would lose the window, so it is minimised instead.
  auto trayWindow = std::make_shared<shell::TrayAwareWindow>(window);
  trayActions.hostChanged = [trayWindow](bool present) { trayWindow->SetTrayHostPresent(present); };
  auto tray = std::make_shared<TrayIcon>(trayActions);
  *trayCell = tray;
  auto app = std::make_shared<DesktopApp>(window, tray);
  *controller = std::make_shared<shell::ShellController>(app, trayWindow, allowQuit);

  if (!window->Create()) {
    const Error error("the main window could not be created");
    webview2::ReportFatal(error);
    std::fprintf(stderr, "%s\n", error.Message().c_str());
    endProcess(1);
  }
  tray->Add();
  (*controller)->ShowMainWindow();

  // 12. Show requests of later starts; one that came early is served now.
  singleinst::WatchShowRequests([controller] { (*controller)->ShowMainWindow(); });

  // 13-14.
  service->attachRuntime(app, tray, trayWindow, allowQuit);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }

  // 15.
  tray->Remove();
  release();
  endProcess(0);
}

}  // namespace mv::shellwin
