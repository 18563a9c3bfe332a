/*
 * Carries out on Windows what the runtime gate asks for, turning each outcome into a reply or
 * Result. Text passes through Widen on its way into the W functions and through Narrow on its way
 * back. A path found by ResolveSetup can go to RunSetup, which starts it with the program's own
 * rights and checks the exit status, or to RunElevated, which asks for administrator rights first.
 * Both block the calling thread while the installer runs. Note stands apart: it reports nothing to
 * its caller, even when no line could be written.
 */
#include "shell_win/win_gate_host.h"

#include <windows.h>
#include <shellapi.h>
#undef MessageBox

#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "shell_win/webview2_probe.h"
#include "platform/win/wide_text.h"

namespace mv::webview2::win {

using platform::win::Narrow;
using platform::win::SystemMessage;
using platform::win::Widen;

namespace {

constexpr const wchar_t* kSetupName = L"MicrosoftEdgeWebview2Setup.exe";

// Keeps what precedes the last separator of either kind: "C:\app\x.exe" gives "C:\app". A bare
// file name gives an empty string, which FindExternalSetup skips.
std::wstring folderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// A path that is missing or can't be queried gives false, as a folder does.
bool isFile(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string NoteDir() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small; both fall
  // back to the current folder. The loop below trims trailing separators, so ".\" becomes "." and
  // the join adds exactly one.
  std::wstring base = n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : L".\\";
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  return Narrow(base) + "\\MorvelantDownloader";
}

std::optional<std::string> FindExternalSetup() {
  std::vector<std::wstring> folders;
  // 32768 characters hold the longest path Windows allows, with its terminator. A result that does
  // not fit is reported as a length of at least the buffer size, so the n < size tests drop it
  // instead of using a cut path.
  std::wstring exe(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  if (n > 0 && n < exe.size()) folders.push_back(folderOf(exe.substr(0, n)));
  std::wstring cwd(32768, L'\0');
  n = ::GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (n > 0 && n < cwd.size()) folders.push_back(cwd.substr(0, n));
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    std::wstring candidate = folder + L"\\" + kSetupName;
    if (isFile(candidate)) return Narrow(candidate);
  }
  return std::nullopt;
}

WinGateHost::WinGateHost(std::string noteDir) : noteDir_(noteDir.empty() ? NoteDir() : std::move(noteDir)) {}

// The win:: qualifier picks the namespace's function; the bare name would call this member again
// without end.
Probe WinGateHost::RuntimeReady() { return win::RuntimeReady(); }

BoxReply WinGateHost::MessageBox(std::string_view title, std::string_view text, BoxStyle style) {
  // The starting value also serves a style that no case names.
  UINT flags = MB_OK | MB_ICONERROR;
  switch (style) {
    case BoxStyle::InstallQuestion: flags = MB_YESNO | MB_ICONQUESTION; break;
    case BoxStyle::RetryQuestion: flags = MB_YESNO | MB_ICONWARNING; break;
    case BoxStyle::Error: flags = MB_OK | MB_ICONERROR; break;
    case BoxStyle::Notice: flags = MB_OK | MB_ICONINFORMATION; break;
  }
  // The box has no owner window, so the topmost and foreground flags keep it from opening unseen
  // behind other windows.
  int answer = ::MessageBoxW(nullptr, Widen(text).c_str(), Widen(title).c_str(), flags | MB_TOPMOST | MB_SETFOREGROUND);
  // MessageBoxW returns 0 only when no box could be shown; the system's text then goes with the 0.
  // Otherwise the answer is the button's id, such as IDYES.
  if (answer == 0) return {0, SystemMessage(::GetLastError())};
  return {answer, ""};
}

Result<std::string> WinGateHost::ResolveSetup() {
  if (auto placed = FindExternalSetup()) return *placed;
  // The program carries no bootstrapper image of its own: one placed beside it is used.
  return Fail("未嵌入 MicrosoftEdgeWebview2Setup.exe", ErrorCode::NotFound);
}

Result<void> WinGateHost::RunSetup(const std::string& path) {
  // The quotes keep a path with spaces in one piece, since no application name is passed and the
  // program is parsed from this line. CreateProcessW may write into the line, so it must be a
  // modifiable buffer.
  std::wstring command = L"\"" + Widen(path) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return Fail(SystemMessage(::GetLastError()));
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  // Starts as a failure, so an exit code that can't be read is not taken for success.
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  if (status != 0) return Fail(fmt::format("exit status {}", status));
  return {};
}

Result<void> WinGateHost::RunElevated(const std::string& path) {
  // Needs a name of its own: info.lpFile points into it until ShellExecuteExW returns.
  const std::wstring file = Widen(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS hands back the process handle to wait on, which must be closed here. NOASYNC
  // makes the call finish its work before returning, as a thread without a message loop needs.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    DWORD code = ::GetLastError();
    // The user declined the elevation prompt; this gets its own message rather than the system's
    // text.
    if (code == ERROR_CANCELLED) return Fail("已取消管理员授权");
    if (code == 0) return Fail("无法以管理员身份启动安装程序");
    return Fail(SystemMessage(code));
  }
  // The launch can succeed without yielding a process handle; there is then nothing to wait for.
  if (info.hProcess) {
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::CloseHandle(info.hProcess);
  }
  return {};
}

std::optional<std::string> WinGateHost::Env(const char* name) {
  if (const wchar_t* v = ::_wgetenv(Widen(name).c_str())) return Narrow(v);
  return std::nullopt;
}

std::chrono::steady_clock::time_point WinGateHost::Now() { return std::chrono::steady_clock::now(); }

void WinGateHost::Sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// Opens and closes the file for each note, so no handle is kept between calls. A folder that
// already exists is fine; any other failure drops the note silently.
void WinGateHost::Note(std::string_view message) {
  const std::wstring dir = Widen(noteDir_);
  if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return;
  // FILE_APPEND_DATA only: every write lands at the end, so lines of different threads stay whole.
  HANDLE file = ::CreateFileW((dir + L"\\webview2.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = FormatNoteLine(std::chrono::system_clock::now(), message);
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace mv::webview2::win
