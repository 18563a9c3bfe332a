// Starting helper programs and launched products without a shell. Arguments go to execve as
// they are, so an address or path can never become part of a command line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/linux/desktop_handover_linux.h"
#include "platform/files.h"

extern char** environ;

namespace mv::platform::linuxdesktop {
namespace {

std::string systemMessage(int err) { return OsErrorText(err); }

// The null-ended argument list execve and posix_spawn take; it points into args.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Records sent from the forked children to the parent over a close-on-exec pipe. Each is
// far below PIPE_BUF, so records of the two children never interleave.
enum class Report : int32_t { Pid, ForkFailed, ChdirFailed, ExecFailed };
struct Record {
  Report kind;
  int32_t value;
};

void sendRecord(int fd, Report kind, int32_t value) {
  Record r{kind, value};
  ssize_t ignored = ::write(fd, &r, sizeof r);
  (void)ignored;
}

// Only async-signal-safe calls from here on: the parent may run other threads.
[[noreturn]] void runGrandchild(int reportFd, const char* program, char* const* argv, const char* workingDir,
                                int maxFd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);

  int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    if (devnull > 2) ::close(devnull);
  }
  // Our sockets and files must not live on in the started program.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < maxFd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }

  if (workingDir[0] != '\0' && ::chdir(workingDir) != 0) {
    sendRecord(reportFd, Report::ChdirFailed, errno);
    ::_exit(127);
  }
  ::execve(program, argv, environ);
  sendRecord(reportFd, Report::ExecFailed, errno);
  ::_exit(127);
}

}  // namespace

Result<std::string> FindProgram(const std::string& name) {
  if (name.empty()) return Fail("程序名为空", ErrorCode::Invalid);
  if (name.find('/') != std::string::npos) return name;
  const char* pathEnv = std::getenv("PATH");
  std::string_view dirs = pathEnv && *pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = fmt::format("{}/{}", dir.empty() ? "." : dir, name);
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Fail(fmt::format("未找到程序：{}（PATH 中没有）", name), ErrorCode::NotFound);
}

Result<int> SpawnDetached(const std::vector<std::string>& args, const std::string& workingDir) {
  if (args.empty()) return Fail("没有要启动的程序", ErrorCode::Invalid);
  std::string program = MV_TRY(FindProgram(args[0]));
  // Everything the children need is prepared before fork: they must not allocate.
  std::vector<char*> argv = argvOf(args);

  // Upper bound of the descriptor loop for kernels without close_range.
  rlimit limit{};
  int maxFd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur) : 65536;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(fmt::format("创建管道失败：{}", systemMessage(errno)), ErrorCode::Io);

  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      sendRecord(fds[1], Report::ForkFailed, errno);
      ::_exit(1);
    }
    if (grandchild == 0) runGrandchild(fds[1], program.c_str(), argv.data(), workingDir.c_str(), maxFd);
    sendRecord(fds[1], Report::Pid, grandchild);
    ::_exit(0);
  }
  int forkErr = errno;
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return Fail(fmt::format("创建进程失败：{}", systemMessage(forkErr)));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  // The pipe reaches end of file once the grandchild has executed the program (close-on-exec)
  // or reported why it could not.
  int pid = -1;
  std::optional<Error> failure;
  Record r{};
  while (true) {
    ssize_t n = ::read(fds[0], &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;
    switch (r.kind) {
      case Report::Pid:
        pid = r.value;
        break;
      case Report::ForkFailed:
        failure = Error(fmt::format("创建进程失败：{}", systemMessage(r.value)));
        break;
      case Report::ChdirFailed:
        failure = Error(fmt::format("进入目录 {} 失败：{}", workingDir, systemMessage(r.value)), ErrorCode::Io);
        break;
      case Report::ExecFailed:
        failure = Error(fmt::format("启动 {} 失败：{}", program, systemMessage(r.value)), ErrorCode::Io);
        break;
    }
  }
  ::close(fds[0]);
  if (failure) return Fail(*failure);
  if (pid <= 0) return Fail(fmt::format("启动 {} 失败：启动进程提前退出", program));
  return pid;
}

Result<int> RunAndWait(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  if (args.empty()) return Fail("没有要运行的程序", ErrorCode::Invalid);
  std::string program = MV_TRY(FindProgram(args[0]));
  std::vector<char*> argv = argvOf(args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail(fmt::format("启动 {} 失败：{}", program, systemMessage(rc)), ErrorCode::Io);

  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return Fail(fmt::format("等待 {} 结束失败：{}", program, systemMessage(errno)));
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace mv::platform::linuxdesktop
