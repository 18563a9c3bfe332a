#include "shell/linux_gate_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace mv::webview2 {

namespace {

// The temporary folder is shared with other users: the note folder must be a real folder of
// our own (not a link somebody planted), and the note file is never reached through a link.
bool ownFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

}  // namespace

std::string NoteDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/MorvelantDownloader";
}

LinuxGateHostBase::LinuxGateHostBase(std::string noteDir)
    : noteDir_(noteDir.empty() ? NoteDir() : std::move(noteDir)), noteFile_(noteDir_ + "/webview2.log") {}

Result<std::string> LinuxGateHostBase::ResolveSetup() {
  // The system's package manager installs the web view runtime; no installer is carried.
  return Fail("未嵌入 MicrosoftEdgeWebview2Setup.exe", ErrorCode::NotFound);
}

Result<void> LinuxGateHostBase::RunSetup(const std::string&) {
  return Fail("未嵌入 MicrosoftEdgeWebview2Setup.exe", ErrorCode::NotFound);
}

Result<void> LinuxGateHostBase::RunElevated(const std::string&) {
  return Fail("无法以管理员身份启动安装程序", ErrorCode::NotFound);
}

std::optional<std::string> LinuxGateHostBase::Env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

std::chrono::steady_clock::time_point LinuxGateHostBase::Now() { return std::chrono::steady_clock::now(); }

void LinuxGateHostBase::Sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

void LinuxGateHostBase::Note(std::string_view message) {
  if (!ownFolder(noteDir_)) return;
  int fd = open(noteFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = FormatNoteLine(std::chrono::system_clock::now(), message);
  // One write per line, so lines from different threads interleave only whole.
  ssize_t n = write(fd, line.data(), line.size());
  (void)n;
  close(fd);
}

}  // namespace mv::webview2
