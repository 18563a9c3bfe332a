/*
 * Runs a program with its standard streams tied to files or inherited, in one version for Windows
 * and one for POSIX systems that report alike. The constructor either starts the child or leaves
 * the reason in the error text, and the other methods first check which it was. Wait collects the
 * exit status once and keeps it for later calls; from then on Kill refuses. The destructor kills
 * and collects a child that was not waited for.
 */
#include "support/child_process.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// Handed to posix_spawn so that the child gets the test's own environment.
extern char** environ;
#endif

namespace mv::testing {

#ifdef _WIN32
namespace {

std::wstring widen(const std::string& s) {
  // The conversion call fails on a length of zero, so empty text returns early. Otherwise the
  // first call measures and the second fills the buffer.
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// One argument as the C runtime's parser reads it back: quoted when it must be, backslashes
// doubled only before a quote.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Before a quote the backslashes are doubled and one more escapes the quote: one backslash and
    // a quote become three backslashes and a quote. Before any other character they stay as they
    // are.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  // The closing quote follows, so trailing backslashes are doubled to keep them from escaping it.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

HANDLE openForChild(const std::string& path, bool write) {
  // TRUE makes the handle inheritable; without it the child could not use the file.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &sa, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildStreams& streams) {
  std::wstring line = quoted(widen(program));
  for (const auto& a : args) line += L" " + quoted(widen(a));
  auto open = [this](const std::string& path, bool write, DWORD inherited) {
    if (path.empty()) return ::GetStdHandle(inherited);
    HANDLE h = openForChild(path, write);
    if (h == INVALID_HANDLE_VALUE)
      startError_ += "cannot open " + path + " (error " + std::to_string(::GetLastError()) + "); ";
    return h;
  };
  HANDLE in = open(streams.in, false, STD_INPUT_HANDLE);
  HANDLE out = open(streams.out, true, STD_OUTPUT_HANDLE);
  HANDLE err = open(streams.err, true, STD_ERROR_HANDLE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // Its own process group, so that Ctrl+Break reaches the child and not the test. Wine on a
  // loaded machine now and then refuses a start with ERROR_INTERNAL_ERROR and takes the same
  // one a moment later (about one run in ten of the command-line tests with both cores busy),
  // so that error alone is tried twice more, and said on standard error.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Waits 250 ms before the second try and 500 ms before the third.
    if (attempt > 0) ::Sleep(250 * attempt);
    started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                                nullptr, &si, &pi) != 0;
    if (started_) break;
    const DWORD refused = ::GetLastError();
    const std::string said = "CreateProcess failed (error " + std::to_string(refused) + ")";
    std::fprintf(stderr, "child process: %s\n", said.c_str());
    // Refusals stay in the text even when a later try succeeds, so success is told by Started()
    // and not by an empty StartError().
    startError_ += said + "; ";
    if (refused != ERROR_INTERNAL_ERROR) break;
  }
  if (started_) {
    ::CloseHandle(pi.hThread);
    // The process handle is kept for Kill and Wait and closed in the destructor.
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
  // The child has its own inherited copies by now. Handles from GetStdHandle belong to the test
  // itself and stay open.
  if (!streams.in.empty() && in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (!streams.out.empty() && out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (!streams.err.empty() && err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
}

ChildProcess::~ChildProcess() {
  if (started_ && !waited_) {
    Kill();
    Wait();
  }
  if (process_) ::CloseHandle(process_);
}

// The child was started as the head of a new process group, so its process id also names the
// group.
bool ChildProcess::Interrupt() { return started_ && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid_) != 0; }

bool RunningUnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and the Windows one does not.
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

bool ChildProcess::Kill() {
  if (!started_ || waited_) return false;
  // 137 is 128 + 9, what Wait reports on POSIX for a child ended by SIGKILL.
  killed_ = ::TerminateProcess(process_, 137) != 0;
  return killed_;
}

int ChildProcess::Wait() {
  if (!started_) return -1;
  if (waited_) return status_;
  DWORD code = 0;
  if (::WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process_, &code))
    status_ = static_cast<int>(code);
  // Set even when the wait failed, so later calls return the same status and do not wait again.
  waited_ = true;
  return status_;
}

#else

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildStreams& streams) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!streams.in.empty()) posix_spawn_file_actions_addopen(&fa, 0, streams.in.c_str(), O_RDONLY, 0);
  if (!streams.out.empty())
    posix_spawn_file_actions_addopen(&fa, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!streams.err.empty())
    posix_spawn_file_actions_addopen(&fa, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // The pointers lead into the strings of argv, which must not change or go away before the spawn.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const int refused = posix_spawn(&pid_, program.c_str(), &fa, nullptr, cargv.data(), environ);
  started_ = refused == 0;
  // posix_spawn returns the error number instead of setting errno.
  if (!started_) startError_ = std::string("posix_spawn: ") + std::strerror(refused);
  posix_spawn_file_actions_destroy(&fa);
}

ChildProcess::~ChildProcess() {
  if (started_ && !waited_) {
    Kill();
    Wait();
  }
}

bool ChildProcess::Interrupt() { return started_ && ::kill(pid_, SIGINT) == 0; }

bool RunningUnderWine() { return false; }

bool ChildProcess::Kill() {
  // Once the child is collected the system may give its pid to another process, so no signal is
  // sent then.
  if (!started_ || waited_) return false;
  killed_ = ::kill(pid_, SIGKILL) == 0;
  return killed_;
}

int ChildProcess::Wait() {
  if (!started_) return -1;
  if (waited_) return status_;
  int raw = 0;
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  if (::waitpid(pid_, &raw, 0) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  waited_ = true;
  return status_;
}

#endif

}  // namespace mv::testing
