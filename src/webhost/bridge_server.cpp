// The only translation units that include Boost.Beast are this one and http_session.cpp:
// the library is large.
#include "webhost/bridge_server.h"

#include <mutex>
#include <set>

#include "core/service/downloader_service.h"
#include "webhost/http_session.h"

namespace mv::webhost {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Out of descriptors: accept again after this pause instead of spinning.
constexpr std::chrono::milliseconds kAcceptRetry{100};

}  // namespace

// Holds all that runs on the network thread. Accepting, admitting and shutting down happen in
// handlers of io, run by the one thread inside Serve, so ctx.stopping and the session list need no
// lock. Other threads get in by posting to io; stopRequested is the flag they share, under mu.
struct BridgeServer::Impl {
  // Declared first: destroyed last, after everything that holds handlers on it.
  asio::io_context io{1};
  bridge::CallDispatcher dispatcher;
  ServerContext ctx;
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  std::set<std::string, std::less<>> operations;

  std::mutex mu;  // guards stopRequested
  bool stopRequested = false;

  Impl(DownloaderService& service, EventHub& hub) : dispatcher(service), ctx{io, hub, dispatcher, {}, {}, false, {}} {
    for (auto& name : service.OperationNames()) operations.insert(name);
  }

  ~Impl() {
    // Calls first: they refer to sessions and post onto io.
    dispatcher.Join();
    // Walks a copy, so the loop stays valid if closing a session takes it off the list.
    for (auto& s : std::list(ctx.sessions)) s->Close();
  }

  // Keeps one accept pending at a time: each completion starts the next, at once after a
  // connection or after the pause on an error. Closing the acceptor ends the chain.
  void startAccept() {
    if (ctx.stopping) return;
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ctx.stopping || ec == asio::error::operation_aborted) return;
      if (ec) {
        acceptRetry.expires_after(kAcceptRetry);
        acceptRetry.async_wait([this](boost::system::error_code wec) {
          if (!wec) startAccept();
        });
        return;
      }
      admit(std::move(socket));
      startAccept();
    });
  }

  // At the cap, picks the evictable session with the earliest WaitingSince: of two waiting since
  // 10 s and 12 s, the first is closed. Returning without a session destroys the socket, which
  // closes the connection.
  void admit(tcp::socket socket) {
    if (ctx.sessions.size() >= kMaxConnections) {
      std::shared_ptr<HttpSession> victim;
      for (auto& s : ctx.sessions)
        if (s->Evictable() && (!victim || s->WaitingSince() < victim->WaitingSince())) victim = s;
      if (!victim) return;  // every connection serves the token holder: refuse the newcomer
      victim->Close();
    }
    std::make_shared<HttpSession>(std::move(socket), ctx)->Start();
  }

  // Runs on the network thread. The stopping flag is set first, so that an accept completing later
  // starts nothing new. Once the acceptor, timer and sessions leave no work on io, run() returns
  // in Serve.
  void shutdown() {
    ctx.stopping = true;
    boost::system::error_code ec;
    acceptor.close(ec);
    acceptRetry.cancel();
    dispatcher.Close();
    for (auto& s : std::list(ctx.sessions)) s->Shutdown();
  }
};

BridgeServer::BridgeServer(DownloaderService& service, EventHub& hub, std::string token)
    : impl_(std::make_unique<Impl>(service, hub)), token_(std::move(token)) {}

BridgeServer::~BridgeServer() = default;

Result<int> BridgeServer::Bind(int port) {
  if (token_.empty()) return Fail("无法生成随机令牌");
  boost::system::error_code ec;
  tcp::acceptor& acceptor = impl_->acceptor;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    // Leaves the acceptor closed, so Serve reports an unbound port instead of listening half set
    // up.
    acceptor.close(ec);
    return Failf("cannot listen on 127.0.0.1:{}", port);
  }
  // For port 0 the system chose the number, so it is read back. The routes are built only now
  // because their Host check needs the real port.
  port_ = acceptor.local_endpoint().port();
  impl_->ctx.routes.emplace(impl_->operations, token_, port_);
  return port_;
}

Result<void> BridgeServer::Serve() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopRequested) return {};
  }
  if (!impl_->acceptor.is_open()) return Fail("网页宿主未绑定端口");
  // If Stop slips in after the check above, its shutdown may be queued first; startAccept then
  // sees the stopping flag and does nothing.
  asio::post(impl_->io, [impl = impl_.get()] { impl->startAccept(); });
  impl_->io.run();
  // io has run dry, but operations may still be running on their own threads; waits for them
  // before returning.
  impl_->dispatcher.Join();
  return {};
}

// Only the first call posts the shutdown. Before Serve runs, the flag alone makes Serve return at
// once.
void BridgeServer::Stop() {
  impl_->ctx.hub.Close();
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopRequested) return;
    impl_->stopRequested = true;
  }
  asio::post(impl_->io, [impl = impl_.get()] { impl->shutdown(); });
}

}  // namespace mv::webhost
