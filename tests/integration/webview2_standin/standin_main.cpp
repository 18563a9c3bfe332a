// morvelant-downloader-webview2-standin: the Windows window's half of the page bridge without
// Win32 or WebView2, for tests/e2e/webview2.test.mjs, which gives a Chromium page a
// window.chrome.webview of its own. Each line on stdin is what the page posted with
// postMessage (its JSON text, as WebView2 hands it over); each line on stdout is what the window
// would post back: an answer or an event. The calls go through the dispatcher every host uses,
// on a service with the built-in catalogue; dialogs answer "应用未就绪" as in the web host.
// Never installed.
//   --page-script   prints the script the window adds to every document of the page, and ends.
//   A stdin line "close" stands for the window's close button: the close hook asks the page.
// Ends on QuitApp or at the end of stdin.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "bridge/call_dispatcher.h"
#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
#include "platform/shell_runtime.h"
#include "shell_common/shell_controller.h"
#include "shell_win/page_script.h"
#include "shell_win/web_message_codec.h"

namespace {

using nlohmann::json;

// Answers come from the call lanes and events from the download run: one line each, whole.
class PostedLines {
 public:
  void Post(const json& message) {
    const std::string text = mv::shellwin::MessageText(message);
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mu_;
};

class StopSignal {
 public:
  void Request() {
    {
      std::lock_guard lock(mu_);
      requested_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return requested_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool requested_ = false;
};

class StandInApp final : public mv::platform::ShellApp {
 public:
  StandInApp(PostedLines& out, StopSignal& stop) : out_(out), stop_(stop) {}

  void Emit(std::string_view event, const json& data) override { out_.Post(mv::shellwin::EventMessage(event, data)); }
  // Called on a call lane: only signals, since the quit waits for nothing the lane holds.
  void QuitOnUiThread() override { stop_.Request(); }
  mv::Result<std::string> OpenFileDialog(const mv::platform::OpenFileOptions&) override { return noDialog(); }
  mv::Result<std::string> ChooseFolderDialog(const mv::platform::ChooseFolderOptions&) override { return noDialog(); }

 private:
  static mv::Result<std::string> noDialog() { return mv::Fail::NotReady("应用未就绪"); }

  PostedLines& out_;
  StopSignal& stop_;
};

class NoWindow final : public mv::platform::ShellWindow {
 public:
  void Show() override {}
  void Hide() override {}
  void Focus() override {}
  void Minimise() override {}
};

class NoTray final : public mv::platform::ShellTray {
 public:
  void Show() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--page-script") {
    fmt::print("{}\n", mv::shellwin::kPageScript);
    return 0;
  }
  if (argc != 1) {
    fmt::print(stderr, "usage: morvelant-downloader-webview2-standin [--page-script]\n");
    return 2;
  }

  PostedLines out;
  StopSignal stop;
  // Like the desktop program's, the service and the dispatcher live until the process ends.
  auto* service = new mv::DownloaderService(std::string(mv::manifest::BuiltinCatalogueText()));
  auto app = std::make_shared<StandInApp>(out, stop);
  auto window = std::make_shared<NoWindow>();
  auto allowQuit = std::make_shared<std::atomic<bool>>(false);
  service->attachRuntime(app, std::make_shared<NoTray>(), window, allowQuit);
  auto* dispatcher = new mv::bridge::CallDispatcher(*service);
  mv::shell::ShellController controller(app, window, allowQuit);

  // The window's message handler. Detached: a read of stdin cannot be cut short, and the
  // process ends under it (main never returns, so what it refers to stays).
  std::thread([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "close") {
        (void)controller.AllowClose();
        continue;
      }
      auto decoded = mv::shellwin::DecodeWebMessage(line);
      if (!decoded) {
        fmt::print(stderr, "bridge: {}\n", decoded.error().Message());
        continue;
      }
      // Drag messages move the real window; here there is none.
      if (auto* call = std::get_if<mv::bridge::PageCall>(&*decoded))
        dispatcher->Submit(std::move(*call), [&out](json answer) { out.Post(answer); });
    }
    stop.Request();
  }).detach();

  stop.Wait();
  dispatcher->Close();
  // A call or a download still running is cut off with the process, as in the desktop program;
  // every line posted so far has been flushed.
  std::_Exit(0);
}
