#pragma once
// One loopback connection of the bridge, driven on the single network thread: the request
// head must arrive whole within a deadline and is judged before any body byte is read, so a
// refused peer never makes the host buffer its body; operations run on the worker lanes, the
// event stream is written as events come. A connection holds no thread while it waits.
#include <array>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>  // Boost 1.74's asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "webhost/bridge_routes.h"
#include "bridge/call_dispatcher.h"
#include "webhost/event_hub.h"

namespace mv {
class DownloaderService;
}

namespace mv::webhost {

class HttpSession;

// What every connection shares; touched on the network thread only, apart from the
// dispatcher and the hub, which are thread-safe.
struct ServerContext {
  boost::asio::io_context& io;
  EventHub& hub;
  bridge::CallDispatcher& dispatcher;
  std::optional<BridgeRoutes> routes;
  std::list<std::shared_ptr<HttpSession>> sessions;
  bool stopping = false;
  //! Where closing connections throw away what their peer still sends; its content is never read.
  std::array<char, 4096> discard{};
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& ctx);

  //! Registers the connection and starts reading its first request.
  void Start();
  //! Drops the connection at once.
  void Close();
  //! The server stops: a connection whose operation is running answers it and then closes;
  //! every other one closes now.
  void Shutdown();

  //! A connection that serves no request of the token holder may be dropped to admit another.
  bool Evictable() const { return !authorised_; }
  //! When the connection began to wait for its current request.
  std::chrono::steady_clock::time_point WaitingSince() const { return waitingSince_; }

 private:
  void readHead();
  void onHead(boost::beast::error_code ec);
  void readCallBody(std::string name, bool keepAlive);
  void runOperation(const std::string& name, bool keepAlive);
  void writeReply(Reply reply, bool keepAlive);
  void closeAfterSending();
  void drain();

  void openEventStream(unsigned version);
  void pumpEvents();
  void flushEvents();
  void armPing();

  ServerContext& ctx_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;  // capped: see kMaxBufferBytes
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::list<std::shared_ptr<HttpSession>>::iterator self_;
  bool registered_ = false;
  bool closed_ = false;
  bool authorised_ = false;
  bool answering_ = false;  // an operation runs or its answer is being written
  bool sendClosed_ = false;  // our side is shut: only the drain reads on
  uint64_t drained_ = 0;    // bytes thrown away while closing
  std::chrono::steady_clock::time_point waitingSince_;

  // Event stream state.
  std::shared_ptr<EventHub::Stream> events_;
  boost::asio::steady_timer pingTimer_;
  std::string pending_;
  std::string inFlight_;
  bool writing_ = false;
};

}  // namespace mv::webhost
