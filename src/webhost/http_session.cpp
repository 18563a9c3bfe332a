#include "webhost/http_session.h"

#include <limits>
#include <sstream>

#include "core/service/downloader_service.h"

namespace mv::webhost {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The whole request head, from the first byte awaited to the blank line, within this time:
// a peer that sends a byte now and then is dropped all the same.
constexpr std::chrono::seconds kHeadDeadline{10};
constexpr std::chrono::seconds kBodyDeadline{30};
constexpr std::chrono::seconds kWriteDeadline{30};
constexpr uint32_t kMaxHeadBytes = 16 * 1024;
// What the read buffer may hold: a whole head and a little more, never a body, which goes
// straight into the call's own string.
constexpr size_t kMaxBufferBytes = 2 * kMaxHeadBytes;
// A call's body is a JSON array of a few strings: the longest is a selection of component ids
// or a path of at most 4096 bytes, under 30 KiB even with every byte escaped as \uXXXX. One MiB
// leaves room for a catalogue of thousands of components selected at once.
constexpr uint64_t kMaxBodyBytes = 1024 * 1024;
// After a refusal the host sends its FIN and reads and drops what the peer still sends, up
// to these bounds, so that closing with unread data does not reset the connection before the
// peer has read the answer. A peer sending a body up to the call limit gets its answer.
constexpr std::chrono::seconds kDrainDeadline{2};
constexpr uint64_t kMaxDrainBytes = kMaxBodyBytes;
// An idle event stream writes a comment this often, so a vanished page frees its connection.
constexpr std::chrono::seconds kStreamPing{10};

std::string_view field(const http::request<http::string_body>& req, std::string_view name) {
  auto it = req.find(name);
  return it == req.end() ? std::string_view{} : std::string_view(it->value());
}

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, ServerContext& ctx)
    : ctx_(ctx), stream_(std::move(socket)), buffer_(kMaxBufferBytes), pingTimer_(ctx.io) {}

void HttpSession::Start() {
  self_ = ctx_.sessions.insert(ctx_.sessions.end(), shared_from_this());
  registered_ = true;
  beast::error_code ec;
  stream_.socket().set_option(asio::ip::tcp::no_delay(true), ec);
  readHead();
}

void HttpSession::Close() {
  if (closed_) return;
  closed_ = true;
  pingTimer_.cancel();
  if (events_) {
    ctx_.hub.Unsubscribe(events_);
    events_.reset();
  }
  beast::error_code ec;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  stream_.socket().close(ec);
  if (registered_) {
    registered_ = false;
    ctx_.sessions.erase(self_);  // may drop the last owner but one: callers hold their own
  }
}

void HttpSession::Shutdown() {
  if (answering_) return;  // its answer is written with "Connection: close"
  Close();
}

void HttpSession::readHead() {
  if (closed_) return;
  if (ctx_.stopping) return Close();
  authorised_ = false;
  waitingSince_ = std::chrono::steady_clock::now();
  parser_.emplace();
  parser_->header_limit(kMaxHeadBytes);
  // The body's length is judged after the route (a refusal is a 403 whatever it announces).
  parser_->body_limit(std::numeric_limits<uint64_t>::max());
  buffer_.shrink_to_fit();  // an idle connection keeps no more than its unread bytes
  stream_.expires_after(kHeadDeadline);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->onHead(ec); });
}

void HttpSession::onHead(beast::error_code ec) {
  if (closed_) return;
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
    return writeReply(BridgeRoutes::Refusal(431, ErrorCode::Invalid, "request head too large"), false);
  if (ec) return Close();
  stream_.expires_never();

  const auto& req = parser_->get();
  RequestHead head;
  head.method = req.method_string();
  head.target = req.target();
  head.host = field(req, "Host");
  head.hasOrigin = req.find("Origin") != req.end();
  head.origin = field(req, "Origin");
  head.tokenHeader = field(req, "X-Bridge-Token");
  // A body nobody reads leaves the connection in the middle of a message: it closes after the answer.
  const bool bodyFollows = !parser_->is_done();
  const bool keepAlive = req.keep_alive() && !bodyFollows;

  Route route = ctx_.routes->Decide(head);
  if (auto* reply = std::get_if<Reply>(&route)) return writeReply(std::move(*reply), keepAlive);
  authorised_ = true;
  if (auto* op = std::get_if<RunOperation>(&route)) {
    if (!bodyFollows) return runOperation(op->name, req.keep_alive());
    // The page sends its calls with a length; a chunked body could hide an unbounded chunk line.
    if (parser_->chunked())
      return writeReply(BridgeRoutes::Refusal(411, ErrorCode::Invalid, "request body needs a Content-Length"), false);
    if (parser_->content_length().value_or(0) > kMaxBodyBytes)
      return writeReply(BridgeRoutes::Refusal(413, ErrorCode::Invalid, "request body too large"), false);
    return readCallBody(std::move(op->name), req.keep_alive());
  }
  openEventStream(req.version());
}

void HttpSession::readCallBody(std::string name, bool keepAlive) {
  parser_->body_limit(kMaxBodyBytes);
  stream_.expires_after(kBodyDeadline);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this(), name = std::move(name), keepAlive](beast::error_code ec, size_t) {
                     if (self->closed_) return;
                     if (ec) return self->Close();
                     self->stream_.expires_never();
                     self->runOperation(name, keepAlive);
                   });
}

void HttpSession::runOperation(const std::string& name, bool keepAlive) {
  answering_ = true;
  // The work guard keeps the network thread serving until the answer has been handed back.
  auto work = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(ctx_.io.get_executor());
  bridge::PageCall call = bridge::CallOfBody(name, parser_->get().body());
  parser_.reset();
  const bool malformed = !call.args.is_array();
  const bool queued = ctx_.dispatcher.Submit(std::move(call), [self = shared_from_this(), work, malformed, keepAlive,
                                                               &io = ctx_.io](nlohmann::json answer) mutable {
    Reply reply = BridgeRoutes::ReplyTo(answer, malformed);
    asio::post(io, [self, reply = std::move(reply), keepAlive, work]() mutable {
      self->writeReply(std::move(reply), keepAlive);
    });
  });
  if (!queued) {
    answering_ = false;
    Close();
  }
}

void HttpSession::writeReply(Reply reply, bool keepAlive) {
  if (closed_) return;
  auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status), 11);
  res->set(http::field::content_type, reply.contentType);
  res->set("X-Content-Type-Options", "nosniff");
  res->set("Referrer-Policy", "no-referrer");
  if (reply.noStore) res->set(http::field::cache_control, "no-store");
  res->keep_alive(keepAlive && !ctx_.stopping);
  res->body() = std::move(reply.body);
  res->prepare_payload();
  stream_.expires_after(kWriteDeadline);
  http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
    self->answering_ = false;
    if (ec) return self->Close();
    if (!res->keep_alive()) return self->closeAfterSending();
    self->readHead();
  });
}

void HttpSession::closeAfterSending() {
  // Once only: an event stream's pumps may all find the hub closed, and a second drain would
  // read alongside the first.
  if (sendClosed_) return;
  sendClosed_ = true;
  beast::error_code ec;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec || ctx_.stopping) return Close();
  authorised_ = false;  // nothing more is served here: may make room for another peer
  parser_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  stream_.expires_after(kDrainDeadline);
  drain();
}

void HttpSession::drain() {
  if (closed_) return;
  stream_.async_read_some(asio::buffer(ctx_.discard), [self = shared_from_this()](beast::error_code ec, size_t n) {
    self->drained_ += n;
    if (ec || self->drained_ > kMaxDrainBytes || self->ctx_.stopping) return self->Close();
    self->drain();
  });
}

void HttpSession::openEventStream(unsigned version) {
  parser_.reset();
  std::weak_ptr<HttpSession> weak = weak_from_this();
  events_ = ctx_.hub.Subscribe([weak, &io = ctx_.io] {
    asio::post(io, [weak] {
      if (auto self = weak.lock()) self->pumpEvents();
    });
  });
  // The stream runs until either side closes it; its body has no length.
  http::response<http::empty_body> res{http::status::ok, version};
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(false);
  std::ostringstream head;
  head << res.base();
  pending_ = head.str() + ": connected\n\n";
  flushEvents();
  armPing();
}

void HttpSession::pumpEvents() {
  if (closed_ || sendClosed_ || !events_ || writing_) return;  // a finished write pumps again
  for (std::string& e : events_->TakeAll()) pending_ += e;
  if (pending_.empty() && events_->Closed()) return closeAfterSending();
  flushEvents();
}

void HttpSession::flushEvents() {
  if (closed_ || sendClosed_ || writing_ || pending_.empty()) return;
  writing_ = true;
  inFlight_ = std::move(pending_);
  pending_.clear();
  stream_.expires_after(kWriteDeadline);
  asio::async_write(stream_, asio::buffer(inFlight_), [self = shared_from_this()](beast::error_code ec, size_t) {
    self->writing_ = false;
    if (ec) return self->Close();
    self->pumpEvents();
  });
}

void HttpSession::armPing() {
  pingTimer_.expires_after(kStreamPing);
  pingTimer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->closed_) return;
    if (!self->writing_ && self->pending_.empty()) self->pending_ = ": ping\n\n";
    self->flushEvents();
    self->armPing();
  });
}

}  // namespace mv::webhost
