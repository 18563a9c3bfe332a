/*
 * Serves the files below a root folder over HTTP/1.1 on the loopback address and spoils its
 * answers as the test asks. Start binds a port chosen by the system and runs an accept thread,
 * which gives each connection a worker thread. A worker reads one request, takes at most one
 * queued fault for its path, answers, and closes the connection. The faults, the request log, the
 * open sockets and the list of workers are shared under one mutex. Stop joins the accept thread
 * before it collects the workers, so that none is added behind its back.
 */
#include "support/fault_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <type_traits>

#include <fmt/chrono.h>

#include "support/socket_shim.h"

namespace mv::testsupport {
namespace {

// Handles pass between the server's members and the socket functions without a cast, so the two
// types must be the same.
static_assert(std::is_same_v<SocketHandle, sockets::Handle>);
constexpr SocketHandle kNoSocket = sockets::kNone;
// How often the accept loop looks at the stop flag.
constexpr int kAcceptWakeMs = 50;

// Checked before each read, so a head may run over it by up to one 4096-byte buffer.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr int64_t kChunk = 64 * 1024;

// A file's modification time as an HTTP date, as a static file server sends it.
std::string HttpDateOf(const std::filesystem::path& file) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(file, ec);
  // A file whose time cannot be read gives an empty text, which serve() takes as no Last-Modified
  // header.
  if (ec) return "";
  // HTTP dates have whole seconds; a finer time would be printed with a fraction.
  const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", seconds);
}

std::string lower(std::string s) {
  // Taken as unsigned char because tolower is undefined for negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool sendAll(SocketHandle s, const char* data, size_t len) { return sockets::SendAll(s, data, len); }

// Reads the request head; false on a closed or oversized request.
bool readHead(SocketHandle s, std::string& head) {
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHeaderBytes) return false;
    long n = sockets::Receive(s, buf, sizeof buf);
    if (n <= 0) return false;
    // Bytes that arrive behind the blank line land here too; parseHead stops at that line and
    // ignores them.
    head.append(buf, static_cast<size_t>(n));
  }
  return true;
}

struct Head {
  std::string method, path;
  std::map<std::string, std::string> headers;  // lower-case names
};

// Accepts a target that starts with '/' and stores it without that slash and without the query.
// Header lines without a colon are skipped, and of a repeated header the last value stays.
bool parseHead(const std::string& text, Head& h) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) return false;
  std::istringstream first(line);
  std::string target;
  first >> h.method >> target;
  if (h.method.empty() || target.empty() || target[0] != '/') return false;
  // "/a/b.zip?x=1" becomes "a/b.zip". Percent escapes are not decoded.
  target = target.substr(1, target.find('?') == std::string::npos ? std::string::npos : target.find('?') - 1);
  h.path = target;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // For a value of blanks alone the search finds nothing, and the erase then clears it whole.
    value.erase(0, value.find_first_not_of(" \t"));
    h.headers[lower(line.substr(0, colon))] = value;
  }
  return true;
}

// "bytes=N-" or "bytes=N-M"; returns the start, -1 when absent or not understood.
int64_t rangeStart(const std::string& range) {
  if (range.rfind("bytes=", 0) != 0) return -1;
  std::string bounds = range.substr(6);
  auto dash = bounds.find('-');
  // A suffix range such as "bytes=-500" has no start and counts as not understood, so the whole
  // file is served.
  if (dash == std::string::npos || dash == 0) return -1;
  try {
    return std::stoll(bounds.substr(0, dash));
  } catch (...) {
    return -1;
  }
}

// The M of "bytes=N-M"; -1 for "bytes=N-" or anything else.
int64_t rangeEnd(const std::string& range) {
  auto dash = range.find('-');
  if (range.rfind("bytes=", 0) != 0 || dash == std::string::npos || dash + 1 >= range.size()) return -1;
  try {
    // The number ends at the first character that is not a digit: "bytes=0-9,20-29" gives 9, so
    // just the first of several ranges counts.
    return std::stoll(range.substr(dash + 1));
  } catch (...) {
    return -1;
  }
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Compares whole path components, so "a..b" passes and "a/../b" does not.
bool safeRelative(const std::string& path) {
  if (path.empty()) return false;
  std::filesystem::path p(path);
  if (p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace

FaultServer::FaultServer(std::filesystem::path root) : root_(std::move(root)) {}

FaultServer::~FaultServer() { Stop(); }

bool FaultServer::Start(Loopback where) {
  ipv6_ = where == Loopback::IPv6;
  if (!sockets::Ready()) return false;
  listener_ = sockets::OpenStream(ipv6_ ? AF_INET6 : AF_INET);
  if (listener_ == kNoSocket) return false;
  sockets::ReuseAddress(listener_);
  // Large enough for either address family. The port stays zero, which lets the system choose a
  // free one; getsockname then reads it back for URL().
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (ipv6_) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
    a6->sin6_family = AF_INET6;
    a6->sin6_addr = in6addr_loopback;
    len = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
    a4->sin_family = AF_INET;
    a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a4;
  }
  auto* addr = reinterpret_cast<sockaddr*>(&storage);
  if (::bind(listener_, addr, len) != 0) return false;
  if (::listen(listener_, 64) != 0) return false;
  if (::getsockname(listener_, addr, &len) != 0) return false;
  port_ = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  // Started last, when the socket is listening and the port is known. After an earlier failure the
  // listener stays open until Stop() closes it.
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void FaultServer::Stop() {
  // The first call does the work and later ones, the destructor's included, return at once.
  // Start() does not clear the flag, so a server runs once.
  if (stopping_.exchange(true)) return;
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // stopping_ was set without the mutex. Taking the lock before the notify means a worker either
    // sees the flag or is already asleep when the signal comes.
    ++releaseGeneration_;
    // Wakes workers blocked in a read or a write, which the joins below would otherwise wait for.
    for (SocketHandle s : open_) sockets::ShutdownBoth(s);
    // Moved out so that the joins run without the mutex, which each worker needs to finish.
    workers.swap(workers_);
  }
  stallCv_.notify_all();
  for (auto& t : workers) t.join();
  if (listener_ != kNoSocket) sockets::Close(listener_);
  listener_ = kNoSocket;
}

std::string FaultServer::URL(const std::string& path) const {
  return std::string(ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) + "/" + path;
}

void FaultServer::AddFault(const std::string& path, Fault fault) {
  std::lock_guard lock(mu_);
  // The faults of a path form a queue. Those under the empty path serve any request whose own path
  // has none.
  faults_[path].push_back(std::move(fault));
}

void FaultServer::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

void FaultServer::SetLastModified(bool send) {
  std::lock_guard lock(mu_);
  lastModified_ = send;
}

std::string FaultServer::LastModifiedOf(const std::string& path) const { return HttpDateOf(root_ / path); }

void FaultServer::SetETag(std::string etag) {
  std::lock_guard lock(mu_);
  etag_ = std::move(etag);
}

// Zero or less means no limit. sendBody reads the value for each piece, so a change also acts on a
// running transfer.
void FaultServer::SetRateLimit(int64_t bytesPerSecond) { rate_ = bytesPerSecond; }

void FaultServer::ReleaseStalls() {
  {
    std::lock_guard lock(mu_);
    // Frees the stalls waiting now; one that begins later waits for the next release.
    ++releaseGeneration_;
  }
  stallCv_.notify_all();
}

std::vector<ServedRequest> FaultServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int64_t FaultServer::BodyBytesSent(const std::string& path) const {
  std::lock_guard lock(mu_);
  // A body still being sent counts as 0, since serve() records its size when the transfer is over.
  // An empty path sums all requests.
  int64_t sum = 0;
  for (const auto& r : requests_)
    if (path.empty() || r.path == path) sum += r.bodyBytes;
  return sum;
}

void FaultServer::acceptLoop() {
  // A short wait rather than a wake-up pipe: the same on both systems, and Stop() is rare.
  while (!stopping_) {
    sockets::Wait ready = sockets::WaitReadable(listener_, kAcceptWakeMs);
    if (ready == sockets::Wait::Failed) return;
    if (ready == sockets::Wait::TimedOut) continue;
    SocketHandle s = sockets::Accept(listener_);
    if (s == kNoSocket) continue;
    std::lock_guard lock(mu_);
    // Stop() may have begun during the wait, and then the new connection is closed unserved.
    if (stopping_) {
      sockets::Close(s);
      return;
    }
    // Listed before its worker starts, because the worker takes it off the list at its end.
    open_.push_back(s);
    // A finished worker stays in the list until Stop() joins it.
    workers_.emplace_back([this, s] { serve(s); });
  }
}

bool FaultServer::takeFault(const std::string& path, Fault& out) {
  std::lock_guard lock(mu_);
  for (const std::string& key : {path, std::string()}) {
    auto it = faults_.find(key);
    if (it == faults_.end() || it->second.empty()) continue;
    Fault& f = it->second.front();
    // Copied first, as f points into the queue and the next line may remove it.
    out = f;
    // A fault with times 2 serves two requests and then makes way for the next. With times 0 or
    // less it stays at the front until ClearFaults(), and those queued behind it wait.
    if (f.times > 0 && --f.times == 0) it->second.pop_front();
    return true;
  }
  return false;
}

void FaultServer::waitForRelease() {
  std::unique_lock lock(mu_);
  // Comparing with the count at the start of the stall means an earlier release does not end it.
  uint64_t gen = releaseGeneration_;
  ++stalledNow_;
  stallCv_.wait(lock, [&] { return stopping_ || releaseGeneration_ != gen; });
  --stalledNow_;
}

// Sends [offset, offset+length) of the file; stops after `limit` bytes when limit >= 0.
bool FaultServer::sendBody(SocketHandle s, std::istream& file, int64_t offset, int64_t length, int64_t limit,
                           int64_t& sent) {
  std::vector<char> buf(kChunk);
  int64_t todo = limit >= 0 ? std::min(length, limit) : length;
  while (todo > 0 && !stopping_) {
    int64_t rate = rate_.load();
    // With a limit, each piece is a twentieth of the rate and is followed by a 50 ms pause:
    // 1000000 bytes a second go out in pieces of 50000. The cap of 64 KiB holds higher rates to
    // about 1310720 a second.
    int64_t chunk = std::min<int64_t>(todo, rate > 0 ? std::max<int64_t>(1, std::min(kChunk, rate / 20)) : kChunk);
    // A read that ran into the end of the file leaves error bits set, and with them the seek would
    // fail.
    file.clear();
    file.seekg(offset);
    file.read(buf.data(), chunk);
    const int64_t n = file.gcount();
    if (n <= 0) return false;
    if (!sendAll(s, buf.data(), static_cast<size_t>(n))) return false;
    // Counts what was handed to the socket, which may be more than the client has read.
    sent += n;
    offset += n;
    todo -= n;
    if (rate > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return todo == 0;
}

void FaultServer::record(size_t index, const ServedRequest& r) {
  std::lock_guard lock(mu_);
  requests_[index] = r;
}

void FaultServer::serve(SocketHandle s) {
  ServedRequest rec;
  // Stays at SIZE_MAX when no request could be parsed, and then nothing is recorded.
  size_t index = SIZE_MAX;
  bool resetAtEnd = false;
  std::string head;
  Head h;
  if (readHead(s, head) && parseHead(head, h)) {
    rec.method = h.method;
    rec.path = h.path;
    rec.range = h.headers["range"];
    rec.referer = h.headers["referer"];
    rec.userAgent = h.headers["user-agent"];
    rec.accept = h.headers["accept"];
    {
      std::lock_guard lock(mu_);
      // An index and not a reference, because other workers append to the vector and may move its
      // elements.
      index = requests_.size();
      requests_.push_back(rec);
    }

    Fault fault;
    // Any parsed request uses up a fault, HEAD included.
    bool faulted = takeFault(h.path, fault);
    // Sends the status line and headers. A negative length leaves out Content-Length, so the
    // client must read until the connection closes.
    auto respond = [&](int status, const std::string& extraHeaders, int64_t length) {
      rec.status = status;
      // A client reading by Content-Length may be done before the connection closes.
      record(index, rec);
      std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n" + extraHeaders +
                        (length >= 0 ? "Content-Length: " + std::to_string(length) + "\r\n" : std::string()) +
                        "Connection: close\r\n\r\n";
      return sendAll(s, out.data(), out.size());
    };
    auto textResponse = [&](int status, const std::string& extraHeaders, const std::string& body) {
      if (respond(status, extraHeaders + "Content-Type: text/plain\r\n", static_cast<int64_t>(body.size())) &&
          h.method != "HEAD" && sendAll(s, body.data(), body.size()))
        rec.bodyBytes = static_cast<int64_t>(body.size());
    };

    // OtherFile serves the contents of another file under the requested path.
    const std::filesystem::path file =
        root_ / (faulted && fault.kind == Fault::OtherFile ? fault.location : h.path);
    std::error_code ec;
    std::ifstream in;
    if (safeRelative(h.path) && std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
    const bool found = in.is_open();
    const int64_t size = found ? static_cast<int64_t>(std::filesystem::file_size(file, ec)) : 0;

    if (faulted && fault.kind == Fault::Flood) {
      // Declared and sent sizes are independent, and no file is needed. With bytes 100000 the loop
      // sends 65536 and then 34464.
      if (respond(200, "Content-Type: application/octet-stream\r\n", fault.declared)) {
        const std::string filler(kChunk, 'x');
        while (rec.bodyBytes < fault.bytes && !stopping_) {
          const int64_t n = std::min<int64_t>(kChunk, fault.bytes - rec.bodyBytes);
          if (!sendAll(s, filler.data(), static_cast<size_t>(n))) break;
          rec.bodyBytes += n;
        }
      }
    } else if (faulted && fault.kind == Fault::Redirect) {
      textResponse(302, "Location: " + fault.location + "\r\n", "moved\n");
    } else if (faulted && fault.kind == Fault::Status) {
      std::string extra = fault.status == 416 ? "Content-Range: bytes */" + std::to_string(size) + "\r\n" : "";
      // 204 carries no body by definition.
      textResponse(fault.status, extra, fault.status == 204 ? "" : "fault " + std::to_string(fault.status) + "\n");
    } else if (!found) {
      textResponse(404, "", "not found\n");
    } else {
      int64_t start = rangeStart(rec.range);
      // LongRange forgets the requested end, so the answer runs on to the end of the file.
      int64_t last = faulted && fault.kind == Fault::LongRange ? -1 : rangeEnd(rec.range);
      std::string etag, lastModified;
      {
        std::lock_guard lock(mu_);
        // ChangeETag alters the server's own tag, so later requests see it too; ForeignETag below
        // alters this one answer.
        if (faulted && fault.kind == Fault::ChangeETag) etag_ = fault.location;
        etag = etag_;
        if (lastModified_) lastModified = HttpDateOf(file);
      }
      const std::string ifRange = h.headers["if-range"];
      // If-Range lets the range stand when it is absent or equals the current tag or date.
      // Otherwise the client's part is out of date and it gets the whole file with 200.
      const bool ifRangeMet = ifRange.empty() || (!etag.empty() && ifRange == etag) ||
                              (!lastModified.empty() && ifRange == lastModified);
      bool ignoreRange = (faulted && fault.kind == Fault::IgnoreRange) || !ifRangeMet;
      // Answers with the range even though the tag sent is a different one, so the client has to
      // notice the mismatch itself.
      if (faulted && fault.kind == Fault::ForeignETag) {
        etag = fault.location;
        ignoreRange = false;
      }
      // BadContentRange with negative bytes sends the right part but no Content-Range; otherwise
      // the part starts at bytes, whatever was asked. Clamping turns an absent start of -1 into 0.
      bool omitContentRange = faulted && fault.kind == Fault::BadContentRange && fault.bytes < 0;
      if (faulted && fault.kind == Fault::BadContentRange)
        start = omitContentRange ? std::clamp<int64_t>(start, 0, size) : std::clamp<int64_t>(fault.bytes, 0, size);
      // A start equal to the size is past the last byte too, so any range of an empty file gets
      // 416.
      if (start >= 0 && start >= size && !ignoreRange && !(faulted && fault.kind == Fault::BadContentRange)) {
        textResponse(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n", "range not satisfiable\n");
      } else {
        bool partial = (start >= 0 && !ignoreRange) || (faulted && fault.kind == Fault::BadContentRange);
        if (!partial) start = 0;
        int64_t length = size - start;
        // The end is inclusive: "bytes=100-199" of 1000 bytes gives 200 - 100 = 100. An end past
        // the file is trimmed, and one before the start is ignored.
        if (partial && last >= start) length = std::min(last + 1, size) - start;
        std::string extra = "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
        if (!etag.empty()) extra += "ETag: " + etag + "\r\n";
        if (!lastModified.empty()) extra += "Last-Modified: " + lastModified + "\r\n";
        if (partial && !omitContentRange)
          extra += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
                   std::to_string(size) + "\r\n";
        if (respond(partial ? 206 : 200, extra, length) && h.method != "HEAD") {
          // These three faults promise the full length in the headers but send at most fault.bytes
          // of it.
          bool cut = faulted && (fault.kind == Fault::ResetAfter || fault.kind == Fault::CloseAfter ||
                                 fault.kind == Fault::StallAfter);
          sendBody(s, in, start, length, cut ? fault.bytes : -1, rec.bodyBytes);
          // Holds the connection open and silent until ReleaseStalls() or Stop().
          if (cut && fault.kind == Fault::StallAfter) waitForRelease();
          resetAtEnd = cut && fault.kind == Fault::ResetAfter;
        }
      }
    }
  }
  // Recorded before the socket closes, so a client that has finished reading sees it.
  if (index != SIZE_MAX) record(index, rec);
  // A reset must not be preceded by the orderly end of sending that the other answers get.
  if (resetAtEnd) {
    sockets::ResetOnClose(s);
  } else {
    sockets::ShutdownSend(s);
  }
  {
    std::lock_guard lock(mu_);
    // Taken off the list before the close: the system may reuse the handle for a new connection,
    // which Stop() would then shut down by mistake.
    open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
  }
  sockets::Close(s);
}

}  // namespace mv::testsupport
