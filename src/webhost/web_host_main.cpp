#include "webhost/web_host_main.h"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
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
  fmt::print(stderr, "usage: morvelant-downloader-web [--port N]   (0 or absent: any free port)\n");
  return 2;
}

}  // namespace

int RunWebHost(int argc, char** argv, const WebHostHooks& hooks) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      if (!parsePort(argv[++i], port)) return usage();
    } else if (arg.starts_with("--port=")) {
      if (!parsePort(arg.substr(7), port)) return usage();
    } else {
      return usage();
    }
  }

  // SIGINT and SIGTERM are taken by one waiting thread; every other thread blocks them, so a
  // signal that comes early waits until the server can act on it.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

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

  std::thread signalWaiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stop.Request();
  });
  signalWaiter.detach();

  Result<void> served;
  std::thread serving([&] { served = server.Serve(); });

  fmt::print("http://127.0.0.1:{}/?token={}\n", *bound, server.Token());
  std::fflush(stdout);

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
