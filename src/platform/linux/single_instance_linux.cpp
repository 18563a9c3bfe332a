// The guard is an flock() on a lock file (the kernel drops it with a crashed process, so a
// stale file never blocks a start) plus a listening Unix socket beside it that carries show
// requests. Both live in a folder only the user can enter; the listener also checks the
// peer's user id.
#include "platform/single_instance.h"

#include "platform/show_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace mv::singleinst {

namespace {

constexpr const char* kFolderName = "morvelant-downloader";
constexpr const char* kSocketName = "morvelant-downloader.sock";
constexpr const char* kLockName = "morvelant-downloader.lock";
constexpr const char kShowRequest[] = "show\n";
// The owner binds its socket right after taking the lock; a second start that comes in
// between retries for a short while instead of losing its request.
constexpr int kConnectAttempts = 20;
constexpr auto kConnectPause = std::chrono::milliseconds(50);
constexpr int kRequestReadTimeoutMs = 1000;

bool privateDir(const std::string& dir) {
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

struct Guard::State {
  std::string dir;
  std::shared_ptr<ShowRequests> shows;
  std::mutex mu;  // guards lockFd, listenFd, stopFd, watcher
  int lockFd = -1;
  int listenFd = -1;
  int stopFd = -1;
  std::thread watcher;

  // Accepts connections until stopFd fires; every same-user peer that sends a show request
  // dispatches one show.
  void waitShowLoop(int listen, int stop) {
    for (;;) {
      pollfd fds[2] = {{listen, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int conn = accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      if (peerIsUs(conn) && readRequest(conn)) shows->dispatchShow();
      close(conn);
    }
  }

  static bool peerIsUs(int conn) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
  }

  static bool readRequest(int conn) {
    char buf[sizeof kShowRequest] = {};
    size_t got = 0;
    while (got < sizeof kShowRequest - 1) {
      pollfd p{conn, POLLIN, 0};
      if (poll(&p, 1, kRequestReadTimeoutMs) <= 0) return false;
      ssize_t n = read(conn, buf + got, sizeof kShowRequest - 1 - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return std::memcmp(buf, kShowRequest, sizeof kShowRequest - 1) == 0;
  }

  void release() {
    std::thread w;
    {
      std::lock_guard lock(mu);
      if (stopFd >= 0) {
        uint64_t one = 1;
        (void)!write(stopFd, &one, sizeof one);
      }
      w = std::move(watcher);
    }
    if (w.joinable()) w.join();
    std::lock_guard lock(mu);
    if (listenFd >= 0) {
      // Remove our socket file while we still hold the lock, so no newcomer's file is hit.
      unlink((dir + "/" + kSocketName).c_str());
      close(listenFd);
      listenFd = -1;
    }
    if (stopFd >= 0) {
      close(stopFd);
      stopFd = -1;
    }
    if (lockFd >= 0) {
      flock(lockFd, LOCK_UN);
      close(lockFd);
      lockFd = -1;
    }
  }
};

Guard::Guard(std::string endpointDir) : shows_(std::make_shared<ShowRequests>()), state_(std::make_shared<State>()) {
  state_->dir = std::move(endpointDir);
  state_->shows = shows_;
}

Guard::~Guard() { state_->release(); }

std::string Guard::SocketPath() const { return state_->dir + "/" + kSocketName; }

std::pair<ReleaseAction, bool> Guard::TryAcquire() {
  auto noop = [] {};
  State& s = *state_;
  if (s.dir.empty() || !privateDir(s.dir)) return {noop, true};

  int lockFd = open((s.dir + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return {noop, true};
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(lockFd);
    return {noop, err != EWOULDBLOCK};
  }

  std::weak_ptr<State> weak = state_;
  ReleaseAction release = [weak] {
    if (auto st = weak.lock()) st->release();
  };
  std::lock_guard lock(s.mu);
  s.lockFd = lockFd;

  // Whatever socket file is there belongs to a previous owner that no longer holds the lock.
  const std::string path = SocketPath();
  sockaddr_un addr{};
  if (!fillAddress(path, addr)) return {release, true};
  unlink(path.c_str());
  int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return {release, true};
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd, 16) != 0) {
    close(listenFd);
    return {release, true};
  }
  int stopFd = eventfd(0, EFD_CLOEXEC);
  if (stopFd < 0) {
    close(listenFd);
    unlink(path.c_str());
    return {release, true};
  }
  s.listenFd = listenFd;
  s.stopFd = stopFd;
  s.watcher = std::thread([st = state_, listenFd, stopFd] { st->waitShowLoop(listenFd, stopFd); });
  return {release, true};
}

void Guard::SignalExisting() {
  sockaddr_un addr{};
  if (!fillAddress(SocketPath(), addr)) return;
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      ssize_t n = send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL);
      (void)n;
      close(fd);
      return;
    }
    int err = errno;
    close(fd);
    if (err != ENOENT && err != ECONNREFUSED && err != EAGAIN) return;
    std::this_thread::sleep_for(kConnectPause);
  }
}

namespace {

// A folder of the user's own for the endpoint: created 0700 when absent (with its missing
// parents), a link or another user's folder refused, our own folder with looser bits made
// private. The folder it sits in must be ours or root's and closed to other writers (or
// sticky), so that nobody can swap the folder after the check.
std::string ownPrivateFolder(const std::string& dir) {
  if (dir.empty() || dir.front() != '/') return {};
  std::string parent = dir.substr(0, dir.find_last_of('/'));
  if (parent.empty()) parent = "/";
  struct stat pst{};
  for (size_t slash = parent.find('/', 1);; slash = parent.find('/', slash + 1)) {
    const std::string step = parent.substr(0, slash);
    if (mkdir(step.c_str(), 0700) != 0 && (stat(step.c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode))) return {};
    if (slash == std::string::npos) break;
  }
  if (stat(parent.c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode)) return {};
  if (pst.st_uid != getuid() && pst.st_uid != 0) return {};
  if ((pst.st_mode & 022) != 0 && (pst.st_mode & S_ISVTX) == 0) return {};

  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return {};
  return privateDir(dir) ? dir : std::string();
}

std::string homeDir() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  struct passwd pw{};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir == '/')
    return found->pw_dir;
  return {};
}

}  // namespace

std::string DefaultEndpointDir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && privateDir(runtime))
    return runtime;
  // Without a runtime folder, a folder in the user's cache: nobody else can create it first,
  // as anybody can in the shared temporary folder.
  std::vector<std::string> candidates;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    candidates.push_back(std::string(cache) + "/" + kFolderName);
  if (std::string home = homeDir(); !home.empty()) candidates.push_back(home + "/.cache/" + kFolderName);
  for (const std::string& candidate : candidates)
    if (std::string dir = ownPrivateFolder(candidate); !dir.empty()) return dir;
  return {};
}

}  // namespace mv::singleinst
