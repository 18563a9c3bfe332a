// morvelant-downloader: the desktop program. Takes no arguments.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
#include "shell_common/runtime_gate.h"
#include "platform/single_instance.h"
#include "shell/desktop_app.h"
#include "shell/graphics_warmup.h"
#include "shell/gtk_gate_host.h"
#include "shell/main_window.h"
#include "shell/startup_steps.h"
#include "shell_common/shell_controller.h"
#include "shell_common/tray_aware_window.h"
#include "shell/tray_icon.h"
#include "webassets/web_assets.h"

namespace {

constexpr const char* kAppName = "Morvelant 开发者下载器";

void setDefaultWindowIcon() {
  const std::string_view icon = mv::webassets::AppIcon();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.data()), icon.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
  }
  g_object_unref(loader);
}

// Threads of in-flight page calls and the download task may still run: end the process
// without running destructors under them.
[[noreturn]] void endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  mv::shell::MarkStartupStep("main entered");
  // One instance per user session: a second start asks the first to show itself.
  auto [release, acquired] = mv::singleinst::TryAcquire();
  if (!acquired) {
    mv::singleinst::SignalExisting();
    return 0;
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s: 无法打开图形显示（未设置 DISPLAY 或 WAYLAND_DISPLAY，或显示不可用）\n", kAppName);
    release();
    return 1;
  }
  mv::shell::MarkStartupStep("GTK initialised");
  g_set_application_name(kAppName);
  g_set_prgname("morvelant-downloader");
  setDefaultWindowIcon();

  // The web view runtime gate.
  mv::webview2::SetHost(std::make_shared<mv::shell::GtkGateHost>());
  if (!mv::webview2::Ensure(kAppName)) {
    release();
    return 0;
  }
  // Wanted by the page load later; started now (past the gate, whose refusal ends the process)
  // so that it overlaps the web view's creation.
  mv::shell::WarmGraphicsDriver();

  // The events need no declaration here: the bridge carries any name. The service lives for
  // the whole process.
  auto* service = new mv::DownloaderService(std::string(mv::manifest::BuiltinCatalogueText()));
  auto allowQuit = std::make_shared<std::atomic<bool>>(false);

  // Application, window and close hook. The controller is made after the window, so
  // the hooks reach it through this shared cell.
  auto controller = std::make_shared<std::shared_ptr<mv::shell::ShellController>>();
  mv::shell::MainWindowHooks hooks;
  hooks.allowClose = [controller] { return !*controller || (*controller)->AllowClose(); };
  hooks.openExternal = [service](const std::string& url) {
    std::thread([service, url] { (void)service->Call("OpenURL", nlohmann::json::array({url})); }).detach();
  };
  hooks.reportError = [](const std::string& message) { mv::webview2::ReportError(mv::Error(message)); };
  auto window = std::make_shared<mv::shell::MainWindow>(*service, hooks);
  mv::shell::MarkStartupStep("WebKitGTK initialised");
  // The web process starts and loads the page while the rest is built: nothing the page can
  // ask is served before the event loop runs, and by then everything below exists.
  window->LoadPage();
  auto app = std::make_shared<mv::shell::DesktopApp>(window);
  // Everyone but the application handle sees the window through the tray's eyes.
  auto trayWindow = std::make_shared<mv::shell::TrayAwareWindow>(window);
  *controller = std::make_shared<mv::shell::ShellController>(app, trayWindow, allowQuit);
  g_signal_connect(window->Widget(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   nullptr);
  // The session's end (SIGTERM) and an interrupt take the quit path like the tray's "退出"; taken
  // before the window shows, so that a session ending at once still takes it.
  for (int sig : {SIGTERM, SIGINT})
    g_unix_signal_add(sig, +[](gpointer data) -> gboolean {
      (*static_cast<std::shared_ptr<mv::shell::ShellController>*>(data))->Quit();
      return G_SOURCE_REMOVE;
    }, controller.get());

  (*controller)->ShowMainWindow();
  mv::shell::MarkStartupStep("window shown");

  // Tray icon, its menu and its click.
  mv::shell::TrayActions trayActions;
  trayActions.showMainWindow = [controller] { (*controller)->ShowMainWindow(); };
  trayActions.quit = [controller] { (*controller)->Quit(); };
  trayActions.hostChanged = [trayWindow](bool present) { trayWindow->SetTrayHostPresent(present); };
  auto tray = std::make_shared<mv::shell::TrayIcon>(mv::webassets::AppIcon(), trayActions);

  // Show requests of later starts; one that came early is served now.
  mv::singleinst::WatchShowRequests([controller] { (*controller)->ShowMainWindow(); });

  // The service reaches the window and the tray from here on.
  service->attachRuntime(app, tray, trayWindow, allowQuit);
  gtk_main();

  // gtk_main has no error result; runtime failures were reported through ReportError.
  release();
  endProcess(0);
}
