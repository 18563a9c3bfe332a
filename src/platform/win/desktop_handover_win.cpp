// The Windows hand-over: ShellExecuteExW for addresses, folders and files that are not
// programs (never a command line through a shell), CreateProcessW for programs, started
// detached in their own folder, and the Explorer selection of a revealed file.
#include "platform/desktop_handover.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/win/wide_text.h"

namespace mv::platform {
namespace {

using namespace std::chrono_literals;
// At one scan per 150 ms, 8 s allows roughly 53 scans before the hunt gives up.
constexpr auto kHuntLimit = 8s;
constexpr auto kHuntInterval = 150ms;

Error shellError(std::string_view what, std::string_view target) {
  return Error(fmt::format("{} {} 失败：{}", what, target, win::SystemMessage(::GetLastError())), ErrorCode::Io);
}

// "verb" on target with its default handler; the handler's own process is not waited for.
Result<void> shellOpen(const std::wstring& target, const wchar_t* verb, const std::wstring& params = {}) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC makes the call finish its work before returning, as the calling thread may have no
  // message loop or may end soon. NO_UI keeps the system from showing its own error box; the
  // failure comes back as a Result instead.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = target.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return Fail(shellError("打开", win::Narrow(target)));
  return {};
}

// Decides by the last four characters, ignoring case: "Setup.EXE" is a program, while "run.bat"
// goes to its default handler.
bool isProgram(const std::string& path) {
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".exe" || ext == ".com";
}

// Quoted for CreateProcessW's command line by the rules its C runtime uses to split it.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  // Backslashes are held back until the next character shows whether they need doubling; they are
  // special only in front of a quote.
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      slashes++;
      continue;
    }
    // n backslashes before a quote become 2n+1: the doubled ones stand for themselves and the last
    // escapes the quote, so a\"b is written a\\\"b.
    if (c == L'"') out.append(slashes * 2 + 1, L'\\');
    else out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

struct HuntState {
  DWORD pid;
  HWND found = nullptr;
};

// Called by EnumWindows for each top-level window; FALSE ends the enumeration at the first match.
// Requiring a visible window without an owner passes over hidden helper windows and owned dialogs.
BOOL CALLBACK matchWindow(HWND window, LPARAM param) {
  auto* state = reinterpret_cast<HuntState*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == state->pid && ::IsWindowVisible(window) && !::GetWindow(window, GW_OWNER)) {
    state->found = window;
    return FALSE;
  }
  return TRUE;
}

class WinDesktopHandover final : public DesktopHandover {
 public:
  Result<void> OpenAddress(const std::string& address) override { return shellOpen(win::Widen(address), L"open"); }

  Result<void> OpenFolder(const std::string& folder) override {
    // Anything but a folder is refused with ENOENT, so a file path never reaches the shell's
    // explore verb.
    if (MV_TRY(KindOfPath(folder)) != PathKind::Folder) return Fail(OsError("open", folder, ENOENT));
    return shellOpen(win::WidePath(folder), L"explore");
  }

  Result<void> RevealFile(const std::string& file) override {
    const std::wstring path = win::WidePath(file);
    // Null when the shell cannot resolve the path, for instance because the file is gone; the
    // parent folder is then opened without a selection.
    PIDLIST_ABSOLUTE item = ::ILCreateFromPathW(path.c_str());
    if (item) {
      ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      // With no child items given, item itself is the one selected, in a window on its parent
      // folder.
      HRESULT hr = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
      ::ILFree(item);
      if (SUCCEEDED(hr)) return {};
    }
    auto [parent, name] = SplitLast(file);
    return OpenFolder(parent.empty() ? std::string(".") : parent);
  }

  Result<int> StartProgram(const std::string& program, const std::string& workingDir) override {
    // A document has no process id to report, so 0 is returned; HuntWindow does nothing for that
    // value.
    if (!isProgram(program)) {
      MV_TRY(shellOpen(win::WidePath(program), nullptr));
      return 0;
    }
    const std::wstring exe = win::WidePath(program);
    // The program is passed both as the application name, so no search path is involved, and as
    // the quoted first argument. CreateProcessW may write to the command line, so it has to be a
    // mutable buffer.
    std::wstring commandLine = quoted(exe);
    const std::wstring dir = win::WidePath(workingDir);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          dir.empty() ? nullptr : dir.c_str(), &startup, &process))
      return Fail(shellError("启动", program));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Closing the two handles does not end the program; only its id is kept.
    return static_cast<int>(process.dwProcessId);
  }

  void HuntWindow(const std::string&, int pid) override {
    if (pid <= 0) return;
    // The hunt runs on a detached thread so the caller does not wait up to 8 s. It captures only
    // the pid by value, because it may outlive this object.
    std::thread([pid] {
      const auto deadline = std::chrono::steady_clock::now() + kHuntLimit;
      while (std::chrono::steady_clock::now() < deadline) {
        HuntState state{static_cast<DWORD>(pid)};
        ::EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&state));
        if (state.found) {
          // A minimised window is restored first, since bringing it to the foreground alone would
          // leave it minimised.
          if (::IsIconic(state.found)) ::ShowWindow(state.found, SW_RESTORE);
          ::SetForegroundWindow(state.found);
          return;
        }
        std::this_thread::sleep_for(kHuntInterval);
      }
    }).detach();
  }
};

}  // namespace

std::shared_ptr<DesktopHandover> MakeDesktopHandover(DesktopHandoverOptions) {
  return std::make_shared<WinDesktopHandover>();
}

}  // namespace mv::platform
