#pragma once
// The loopback HTTP server of the web host: the embedded page at "/", the operation table
// at POST /api/call/<Operation>, the service's events at GET /api/events (Server-Sent
// Events). Bound to 127.0.0.1 only; every API request must carry this run's token.
//
// Other local users can reach the port, so no peer may hold what the token holder needs:
// connections wait on one network thread (none holds a worker), a request head must arrive
// whole within a deadline, the number of connections is capped (a newcomer displaces the
// longest-waiting connection that serves no request of the token holder), and long
// operations run on a lane of their own.
#include <memory>
#include <string>

#include "base/error.h"
#include "webhost/event_hub.h"

namespace mv {
class DownloaderService;
}

namespace mv::webhost {

class BridgeServer {
 public:
  //! At most this many connections at once.
  static constexpr size_t kMaxConnections = 128;

  BridgeServer(DownloaderService& service, EventHub& hub, std::string token);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  //! Binds 127.0.0.1:port (0: any free port) and returns the bound port.
  Result<int> Bind(int port);
  //! Serves until Stop(); call on a thread of its own after Bind. Returns at once when Stop
  //! came first.
  Result<void> Serve();
  //! Closes the event streams, the listener and idle connections; Serve returns once the
  //! running operations have answered. Safe at any moment, from any thread, any number of
  //! times, also before Bind or Serve.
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
