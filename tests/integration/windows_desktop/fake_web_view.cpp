/*
 * Plays the page's part in the desktop window's tests: a timer on a small child window reads a
 * command file, and each new line becomes a page message, a window message or a query about the
 * tray. Create has to come first, since it stores the events and makes the window that carries the
 * timer. Commands run from that window's message loop, on the thread that called Create, so the
 * count of finished commands needs no lock.
 */
#include "fake_web_view.h"

#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win/wide_text.h"
#include "shell_win/page_resources.h"
#include "shell_win/tray_icon_win.h"

namespace mv::shellwin::test {
namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 50;

std::string folder() {
  const wchar_t* dir = ::_wgetenv(L"MV_FAKE_VIEW_DIR");
  return dir ? platform::win::Narrow(dir) : std::string(".");
}

// The file is opened and closed for each line, so a test reading it meanwhile sees the line at
// once. Binary mode keeps the line break a single byte on Windows.
void append(const std::string& name, const std::string& line) {
  std::ofstream out(std::filesystem::path(platform::win::Widen(folder() + "\\" + name)), std::ios::app | std::ios::binary);
  out << line << "\n";
}

class FakeWebView final : public WebView {
 public:
  void Create(HWND parent, WebViewEvents events) override {
    parent_ = parent;
    events_ = std::move(events);
    // A child window where the page would be, polling the commands.
    child_ = ::CreateWindowExW(0, L"STATIC", L"fake web view", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(child_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetTimer(child_, kPollTimer, kPollMs, &FakeWebView::poll);
    // The start page comes from the embedded assets, as WebView2 would be given it.
    PageResponse page = ServePage(std::string(kPageOrigin) + "/");
    append("status", "created");
    append("status", "page " + std::to_string(page.status) + " " + page.headers.substr(0, page.headers.find('\r')));
  }
  void SetBounds(const RECT& bounds) override {
    if (child_) ::MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
  }
  void PostJson(const std::string& json) override { append("posted", json); }
  double Scale() override { return 1.0; }
  void Close() override {
    // A null child_ also tells runNewCommands to stop after the command that led here.
    if (child_) ::KillTimer(child_, kPollTimer);
    child_ = nullptr;
  }

 private:
  static void CALLBACK poll(HWND hwnd, UINT, UINT_PTR, DWORD) {
    auto* self = reinterpret_cast<FakeWebView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) self->runNewCommands();
  }

  void runNewCommands() {
    std::ifstream in(std::filesystem::path(platform::win::Widen(folder() + "\\commands")), std::ios::binary);
    std::string line;
    size_t index = 0;
    // Each tick reads the file from its start and passes over the commands already run: with done_
    // at 2 and three finished lines, only the third runs.
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written has no line break yet
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (index++ < done_) continue;
      // Counted before it runs, so a command that pumps messages and lets the timer fire again is
      // not started twice.
      ++done_;
      run(line);
      if (!child_) return;  // the window went away with the command
    }
  }

  void run(const std::string& line) {
    if (line.starts_with("post ")) {
      if (events_.message) events_.message(line.substr(5));
    } else if (line == "close") {
      ::PostMessageW(parent_, WM_CLOSE, 0, 0);
    } else if (line == "tray-quit") {
      ::PostMessageW(::FindWindowW(kTrayWindowClass, nullptr), WM_COMMAND, kTrayCommandQuit, 0);
    } else if (line == "tray-check") {
      // No uFlags are set, so NIM_MODIFY changes nothing and succeeds only if an icon with this
      // window and id exists.
      NOTIFYICONDATAW nid{};
      nid.cbSize = sizeof(nid);
      nid.hWnd = ::FindWindowW(kTrayWindowClass, nullptr);
      nid.uID = 1;
      append("status", std::string("tray ") + (::Shell_NotifyIconW(NIM_MODIFY, &nid) ? "1" : "0"));
    }
  }

  HWND parent_ = nullptr;
  HWND child_ = nullptr;
  WebViewEvents events_;
  size_t done_ = 0;  // non-empty command lines run so far
};

}  // namespace

std::unique_ptr<WebView> MakeFakeWebView() { return std::make_unique<FakeWebView>(); }

}  // namespace mv::shellwin::test
