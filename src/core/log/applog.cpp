#include "core/log/applog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace mv::applog {

namespace {

struct State {
  std::mutex mu;
  int fd = -1;
  std::string dir;
};

State& state() {
  static State s;
  return s;
}

// System messages in the lower-case form the rest of the program's errors use.
std::string systemMessage(int err) {
  std::string m = std::strerror(err);
  if (!m.empty() && m[0] >= 'A' && m[0] <= 'Z') m[0] = static_cast<char>(m[0] - 'A' + 'a');
  return m;
}

Error pathError(std::string_view op, const std::string& path, int err) {
  return Error::Wrap(fmt::format("{} {}: {}", op, path, systemMessage(err)), Error(systemMessage(err), ErrorCode::Io),
                     ErrorCode::Io);
}

// Creates path and its missing parents with mode 0755; an existing folder is success.
Result<void> makeDirs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(pathError("mkdir", path, ENOTDIR));
  }
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MV_TRY(makeDirs(path.substr(0, slash)));
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return Fail(pathError("mkdir", path, errno));
  return {};
}

std::string joinPath(const std::string& a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (a.back() == '/') return a + std::string(b);
  return a + "/" + std::string(b);
}

}  // namespace

std::string FormatTimestamp(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(date) + "Z";
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("{}{}{:02}:{:02}", date, sign, offset / 3600, (offset % 3600) / 60);
}

std::string DirFor(const std::string& root) { return joinPath(joinPath(root, "Downloader"), "logs"); }

Result<void> Init(const std::string& root) {
  std::string dir = DirFor(root);
  MV_TRY(makeDirs(dir));

  time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S.log", &local);
  std::string file = joinPath(dir, name);
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(pathError("open", file, errno));

  {
    State& s = state();
    std::lock_guard lock(s.mu);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = fd;
    s.dir = dir;
  }
  Infof("log started: {}", file);
  return {};
}

std::string Dir() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.dir;
}

void write(Level level, std::string_view message) {
  std::string line = fmt::format("{} [{}] {}\n", FormatTimestamp(std::time(nullptr)),
                                 level == Level::Info ? "INFO" : "ERROR", message);
  State& s = state();
  std::lock_guard lock(s.mu);
  if (s.fd < 0) return;
  // One write call per line; a short or failed write is ignored by design.
  ssize_t ignored = ::write(s.fd, line.data(), line.size());
  (void)ignored;
}

}  // namespace mv::applog
