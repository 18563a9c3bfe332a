#include "support/minisign_tool.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/child_process.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#endif

namespace mv::testing {
namespace {

namespace fs = std::filesystem;

// A path among the arguments, told apart from plain text because Wine must translate it.
struct Arg {
  std::string text;
  bool path = false;
};

Arg file(const std::string& p) { return {p, true}; }

#ifdef _WIN32

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// MinGW's narrow path strings are in the ANSI code page; the program gets UTF-8.
std::string utf8(const fs::path& p) {
  const auto u8 = p.generic_u8string();
  return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

// Wine's own export, absent on Windows proper: the Unix name of a Windows path.
using UnixNameOf = char*(__cdecl*)(const wchar_t*);
UnixNameOf wineUnixNamer() {
  static const auto namer = reinterpret_cast<UnixNameOf>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return namer;
}

// The folder is translated and the name appended: files minisign is yet to write do not exist.
std::string unixPath(const std::string& path) {
  const fs::path p = fs::path(widen(path));
  std::wstring folder = p.parent_path().wstring();
  for (auto& c : folder)
    if (c == L'/') c = L'\\';
  char* name = wineUnixNamer()(folder.c_str());
  if (!name) return {};
  std::string out = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out + "/" + utf8(p.filename());
}

// Wine starts a Unix program named by its Unix path, but the process handle it gives back
// does not follow that program, which runs on after it has signalled. So the shell leaves
// minisign's exit status in a file (renamed into place whole), and this waits for that file.
int runUnderWine(const std::vector<Arg>& args) {
  static std::atomic<int> serial{0};
  const fs::path status = fs::temp_directory_path() / ("mv-minisign-" + std::to_string(::GetCurrentProcessId()) +
                                                       "-" + std::to_string(++serial));
  std::vector<std::string> argv = {
      "-c",
      "PATH=\"/usr/local/bin:/usr/bin:/bin:$PATH\" minisign \"$@\" </dev/null >/dev/null 2>&1;"
      " echo $? >\"$0.part\" && mv \"$0.part\" \"$0\"",
      unixPath(utf8(status))};
  for (const auto& a : args) argv.push_back(a.path ? unixPath(a.text) : a.text);
  ChildProcess shell("/bin/sh", argv);
  if (!shell.Started()) return -1;
  shell.Wait();
  // Generous: a loaded machine may take seconds to start a process.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::error_code ec;
  while (!fs::exists(status, ec)) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int code = -1;
  std::ifstream(status) >> code;
  fs::remove(status, ec);
  return code;
}

int run(const std::vector<Arg>& args) {
  if (wineUnixNamer()) return runUnderWine(args);
  std::vector<std::string> argv;
  for (const auto& a : args) argv.push_back(a.text);
  const std::string nul = "NUL";
  ChildProcess minisign("minisign.exe", argv, {nul, nul, nul});
  return minisign.Started() ? minisign.Wait() : -1;
}

#else

int run(const std::vector<Arg>& args) {
  std::vector<std::string> argv = {"-c", "exec minisign \"$@\" </dev/null >/dev/null 2>&1", "minisign"};
  for (const auto& a : args) argv.push_back(a.text);
  ChildProcess shell("/bin/sh", argv);
  return shell.Started() ? shell.Wait() : -1;
}

#endif

}  // namespace

bool MinisignAvailable() {
  static const bool available = run({{"-v"}}) == 0;
  return available;
}

bool MinisignKeyPair(const std::string& publicKey, const std::string& secretKey) {
  return run({{"-G"}, {"-W"}, {"-p"}, file(publicKey), {"-s"}, file(secretKey)}) == 0;
}

bool MinisignSign(const std::string& secretKey, const std::string& message, const std::string& comment, bool legacy) {
  std::vector<Arg> args = {{"-S"}, {"-s"}, file(secretKey), {"-m"}, file(message), {"-t"}, {comment}};
  if (legacy) args.push_back({"-l"});
  return run(args) == 0;
}

}  // namespace mv::testing
