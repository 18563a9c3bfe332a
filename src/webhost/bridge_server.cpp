// The only translation unit that includes httplib.h: the library is large.
#include "webhost/bridge_server.h"

#include <chrono>
#include <set>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/service/downloader_service.h"
#include "webassets/web_assets.h"
#include "webhost/request_guard.h"

namespace mv::webhost {

using nlohmann::json;

namespace {

constexpr size_t kWorkerThreads = 16;
constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;
// An idle event stream writes a comment this often, so a vanished page frees its thread.
constexpr std::chrono::seconds kStreamPing{10};

std::string dumpJson(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(dumpJson(body), "application/json; charset=utf-8");
}

void refuse(httplib::Response& res, int status, std::string_view message) {
  answer(res, status, json{{"error", message}});
}

}  // namespace

struct BridgeServer::Impl {
  DownloaderService& service;
  EventHub& hub;
  std::set<std::string, std::less<>> operations;
  httplib::Server server;

  Impl(DownloaderService& svc, EventHub& h) : service(svc), hub(h) {
    for (auto& name : service.OperationNames()) operations.insert(name);
  }
};

BridgeServer::BridgeServer(DownloaderService& service, EventHub& hub, std::string token)
    : impl_(std::make_unique<Impl>(service, hub)), token_(std::move(token)) {
  httplib::Server& svr = impl_->server;
  svr.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  svr.set_payload_max_length(kMaxBodyBytes);

  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    if (!HostAllowed(host, port_)) {
      refuse(res, 403, "forbidden: unexpected Host");
      return httplib::Server::HandlerResponse::Handled;
    }
    std::optional<std::string> origin;
    if (req.has_header("Origin")) origin = req.get_header_value("Origin");
    if (!OriginAllowed(origin, host)) {
      refuse(res, 403, "forbidden: foreign Origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path.starts_with("/api/")) {
      const std::string given = req.path == "/api/events" ? req.get_param_value("token")
                                                          : req.get_header_value("X-Bridge-Token");
      if (!TokenMatches(given, token_)) {
        refuse(res, 403, "forbidden: missing or wrong token");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.Post(R"(/api/call/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string op = req.matches[1];
    if (!impl_->operations.contains(op)) return refuse(res, 404, "unknown operation " + op);
    json args = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded() || !args.is_array())
      return refuse(res, 400, "malformed body: expected a JSON array of arguments");
    Result<json> result = impl_->service.Call(op, args);
    if (!result) return answer(res, 200, json{{"error", result.error().Message()}});
    answer(res, 200, json{{"result", *result}});
  });

  svr.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    // Subscribe before answering, so an event emitted right after the stream opens is kept.
    auto stream = impl_->hub.Subscribe();
    auto greeted = std::make_shared<bool>(false);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream, greeted](size_t, httplib::DataSink& sink) {
          if (!*greeted) {
            *greeted = true;
            static constexpr std::string_view hello = ": connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          if (auto next = stream->Next(kStreamPing)) return sink.write(next->data(), next->size());
          if (stream->Closed()) {
            sink.done();
            return true;
          }
          static constexpr std::string_view ping = ": ping\n\n";
          return sink.write(ping.data(), ping.size());
        },
        [this, stream](bool) { impl_->hub.Unsubscribe(stream); });
  });

  svr.Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& res) {
    refuse(res, 404, "not found");
  });

  svr.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const webassets::Asset* asset = webassets::Find(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(asset->bytes), std::string(asset->contentType));
  });
}

BridgeServer::~BridgeServer() = default;

Result<int> BridgeServer::Bind(int port) {
  if (token_.empty()) return Fail("no random token available");
  httplib::Server& svr = impl_->server;
  int bound = port == 0 ? svr.bind_to_any_port("127.0.0.1") : (svr.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return Failf("cannot listen on 127.0.0.1:{}", port);
  port_ = bound;
  return bound;
}

Result<void> BridgeServer::Serve() {
  if (!impl_->server.listen_after_bind()) return Fail("the web host stopped with an error");
  return {};
}

void BridgeServer::Stop() {
  impl_->hub.Close();
  impl_->server.stop();
}

}  // namespace mv::webhost
