#pragma once
// The loopback HTTP server of the web host: the embedded page at "/", the operation table
// at POST /api/call/<Operation>, the service's events at GET /api/events (Server-Sent
// Events). Bound to 127.0.0.1 only; every API request must carry this run's token.
#include <memory>
#include <string>

#include "core/base/error.h"
#include "webhost/event_hub.h"

namespace mv {
class DownloaderService;
}

namespace mv::webhost {

class BridgeServer {
 public:
  BridgeServer(DownloaderService& service, EventHub& hub, std::string token);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  //! Binds 127.0.0.1:port (0: any free port) and returns the bound port.
  Result<int> Bind(int port);
  //! Serves until Stop(); call on a thread of its own after Bind.
  Result<void> Serve();
  //! Closes the event streams and the listener; Serve returns once in-flight requests end.
  void Stop();

  const std::string& Token() const { return token_; }
  int Port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string token_;
  int port_ = 0;
};

}  // namespace mv::webhost
