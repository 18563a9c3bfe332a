#pragma once
// A small HTTP/1.1 file server on 127.0.0.1 for download tests: serves the files of one
// folder with single "Range: bytes=N-" and "bytes=N-M" support (206, and 416 past the end,
// like nginx), an optional ETag that If-Range is checked against, and injects faults on
// request. Every response closes its connection.
//
// Use: add ${PROJECT_SOURCE_DIR}/tests/support/fault_server.cpp to the test's SOURCES
// (include "support/fault_server.h") and, on Windows, link ws2_32; its sockets go through
// support/socket_shim.h.
//
//   mv::testsupport::FaultServer server(folder);
//   ASSERT_TRUE(server.Start());
//   server.AddFault("pkg.zip", {.kind = Fault::ResetAfter, .bytes = 4096, .times = 2});
//   DownloadFile({.url = server.URL("pkg.zip"), ...}, ...);
//   server.Requests();  // what the client sent, in arrival order
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <istream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mv::testsupport {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // a Winsock SOCKET
#else
using SocketHandle = int;
#endif

struct Fault {
  enum Kind {
    ResetAfter,       // send `bytes` body bytes, then reset the connection (RST)
    CloseAfter,       // send `bytes` body bytes, then close cleanly (body ends early)
    StallAfter,       // send `bytes` body bytes, then send nothing until ReleaseStalls()/Stop()
    IgnoreRange,      // answer 200 with the whole file whatever the Range header says
    Status,           // answer `status` with a short text body (416 carries "bytes */size")
    BadContentRange,  // answer 206 whose Content-Range claims to start at `bytes`; with
                      // bytes < 0, a 206 from the asked offset without any Content-Range
    Redirect,         // answer 302 with Location `location`
    Pass,             // answer as without a fault (holds a place in the queue)
    ChangeETag,       // from this request on the file's ETag is `location` (If-Range then fails)
    ForeignETag,      // answer this request as usual but with ETag `location`, If-Range unheeded
    LongRange,        // answer a "bytes=N-M" request with the file from N to its end
    Flood,            // answer 200 with `bytes` bytes of filler whatever the file holds, declaring
                      // Content-Length `declared`, or none when it is negative (the body then
                      // ends at the close); stops when the client goes
    OtherFile,        // answer as usual, but with the bytes and date of the file `location`:
                      // the file changed on the server between two requests
  };
  Kind kind = Status;
  int64_t bytes = 0;
  int status = 500;
  std::string location = {};
  int times = 1;  // how many requests it applies to; kEvery = all requests from now on
  int64_t declared = -1;
  static constexpr int kEvery = -1;
};

struct ServedRequest {
  std::string method;
  std::string path;  // request target without the leading "/" and without the query
  std::string range;  // the Range header as sent, empty when absent
  std::string referer;
  std::string userAgent;
  std::string accept;
  int status = 0;          // status the server answered
  int64_t bodyBytes = 0;   // body bytes actually written to the socket
};

class FaultServer {
 public:
  explicit FaultServer(std::filesystem::path root);
  ~FaultServer();  // Stop()
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  enum class Loopback { IPv4, IPv6 };
  //! Listens on 127.0.0.1 (or ::1) on a free port; false when the socket cannot be set up.
  bool Start(Loopback where = Loopback::IPv4);
  //! Releases stalls, cuts open connections and joins every thread. Idempotent.
  void Stop();

  uint16_t Port() const { return port_; }
  //! "http://127.0.0.1:<port>/<path>" (or "http://[::1]:<port>/<path>").
  std::string URL(const std::string& path) const;

  //! Queues a fault for requests of `path` ("" = any path); queued faults apply in order.
  void AddFault(const std::string& path, Fault fault);
  void ClearFaults();
  //! Sends this ETag with every file (empty: none); a request whose If-Range differs gets 200.
  void SetETag(std::string etag);
  //! Whether files carry a Last-Modified (their modification time), as they do by default, like
  //! a real server's; an If-Range equal to it counts as met.
  void SetLastModified(bool send);
  //! The Last-Modified the file at path (below the served folder) is sent with now.
  std::string LastModifiedOf(const std::string& path) const;
  //! Limits every response body to about this many bytes per second (0 = unlimited).
  void SetRateLimit(int64_t bytesPerSecond);
  //! Lets stalled responses go on (they then close the connection without more data).
  void ReleaseStalls();

  std::vector<ServedRequest> Requests() const;
  //! Body bytes sent for `path` over all requests ("" = every path).
  int64_t BodyBytesSent(const std::string& path = "") const;
  //! Number of responses currently stalled (handy to wait until a stall has begun).
  int StalledNow() const { return stalledNow_.load(); }

 private:
  void acceptLoop();
  void serve(SocketHandle s);
  bool takeFault(const std::string& path, Fault& out);
  bool sendBody(SocketHandle s, std::istream& file, int64_t offset, int64_t length, int64_t limit, int64_t& sent);
  void waitForRelease();
  void record(size_t index, const ServedRequest& r);

  std::filesystem::path root_;
  uint16_t port_ = 0;
  bool ipv6_ = false;
  SocketHandle listener_ = static_cast<SocketHandle>(-1);
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> rate_{0};
  std::atomic<int> stalledNow_{0};
  std::thread acceptThread_;

  mutable std::mutex mu_;  // guards everything below
  std::condition_variable stallCv_;
  uint64_t releaseGeneration_ = 0;
  std::map<std::string, std::deque<Fault>> faults_;
  std::string etag_;
  bool lastModified_ = true;
  std::vector<ServedRequest> requests_;
  std::vector<std::thread> workers_;
  std::vector<SocketHandle> open_;
};

}  // namespace mv::testsupport
