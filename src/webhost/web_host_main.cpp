#include "webhost/web_host_main.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
#include "platform/desktop_handover.h"
#include "platform/process_control.h"
#include "webhost/bridge_server.h"
#include "webhost/event_hub.h"
#include "webhost/request_guard.h"

namespace mv::webhost {

namespace {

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

bool parsePort(std::string_view text, int& port) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

int usage() {
  fmt::print(stderr, "usage: morvelant-downloader-web [--port N] [--no-browser]   (port 0 or absent: any free port)\n");
  return 2;
}

}  // namespace

int RunWebHost(int argc, char** argv, const WebHostHooks& hooks) {
  int port = 0;
  bool openBrowser = platform::WebHostOpensBrowser();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      if (!parsePort(argv[++i], port)) return usage();
    } else if (arg.starts_with("--port=")) {
      if (!parsePort(arg.substr(7), port)) return usage();
    } else if (arg == "--no-browser") {
      openBrowser = false;
    } else {
      return usage();
    }
  }

  // Stop requests are taken by one waiting thread; on Linux every other thread blocks the
  // signals, so a signal that comes early waits until the server can act on it.
  platform::StopRequests stopRequests;

  StopSignal stop;
  EventHub hub;
  auto service = std::make_unique<DownloaderService>(std::string(manifest::BuiltinCatalogueText()));
  auto app = std::make_shared<WebShellApp>(hub, [&stop] { stop.Request(); }, hooks.dialogAnswer);
  service->attachRuntime(app, std::make_shared<HeadlessTray>(), std::make_shared<HeadlessWindow>(),
                         std::make_shared<std::atomic<bool>>(false));

  BridgeServer server(*service, hub, NewToken());
  auto bound = server.Bind(port);
  if (!bound) {
    fmt::print(stderr, "morvelant-downloader-web: {}\n", bound.error().Message());
    return 1;
  }

  stopRequests.Watch([&stop] { stop.Request(); });

  Result<void> served;
  std::thread serving([&] { served = server.Serve(); });

  // The token rides in the fragment: no browser sends it to a server, and the page takes it
  // into memory and drops it from the address at once.
  const std::string address = fmt::format("http://127.0.0.1:{}/#token={}", *bound, server.Token());
  fmt::print("{}\n", address);
  std::fflush(stdout);
  // Where the web host stands in for the desktop window, it shows the page itself.
  if (openBrowser) {
    if (auto opened = platform::MakeDesktopHandover()->OpenAddress(address); !opened)
      fmt::print(stderr, "morvelant-downloader-web: {}\n", opened.error().Message());
  }

  stop.Wait();
  server.Stop();
  serving.join();
  if (!served) {
    fmt::print(stderr, "morvelant-downloader-web: {}\n", served.error().Message());
    return 1;
  }
  return 0;
}

}  // namespace mv::webhost
