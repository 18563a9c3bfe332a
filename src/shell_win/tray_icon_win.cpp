/*
 * Keeps one notification-area icon alive and turns clicks on it into the callbacks in TrayActions.
 * The constructor prepares the icon and a hidden window but adds nothing until Add or Show. The
 * shell then sends mouse events to that window, whose procedure calls an action or opens the menu,
 * and menu picks come back to the same procedure. The added flag, shared by all of this, records
 * whether the last attempt succeeded and no removal followed.
 */
#include "shell_win/tray_icon_win.h"

#include <shellapi.h>

#include <cwchar>

#include "shell_win/ui_thread_win.h"

namespace mv::shellwin {

namespace {

constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kIconId = 1;
constexpr const wchar_t* kTooltip = L"Morvelant 开发者下载器";

}  // namespace

struct TrayIcon::Impl {
  TrayActions actions;
  HWND hwnd = nullptr;
  HICON icon = nullptr;
  UINT taskbarCreated = 0;
  bool added = false;

  // Window handle and uID together identify the icon to the shell, so adding and deleting both
  // build their data here.
  NOTIFYICONDATAW data() const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = hwnd;
    nid.uID = kIconId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = icon;
    // The copy stops one character short of the array; since nid starts zeroed, the last character
    // stays as the terminator.
    std::wcsncpy(nid.szTip, kTooltip, sizeof(nid.szTip) / sizeof(wchar_t) - 1);
    return nid;
  }

  // Reports failure as well as success through hostChanged, so the listener also learns when the
  // icon is not there.
  bool add() {
    NOTIFYICONDATAW nid = data();
    added = ::Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
    if (actions.hostChanged) actions.hostChanged(added);
    return added;
  }

  void showMenu() {
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING, kTrayCommandShow, L"显示主窗口");
    ::AppendMenuW(menu, MF_STRING, kTrayCommandQuit, L"退出");
    POINT at{};
    ::GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(hwnd);
    ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, hwnd, nullptr);
    ::PostMessageW(hwnd, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
  }
};

namespace {

LRESULT CALLBACK trayProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_NCCREATE stores the pointer passed to CreateWindowExW; messages that arrive
  // earlier fall through to DefWindowProcW.
  auto* impl = reinterpret_cast<TrayIcon::Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  } else if (impl && msg == impl->taskbarCreated) {
    impl->add();  // Explorer restarted: its notification area starts empty
    return 0;
  } else if (impl && msg == kTrayMessage) {
    // With the default icon behaviour, the low word of lp is the mouse message itself.
    switch (LOWORD(lp)) {
      case WM_LBUTTONUP:
        if (impl->actions.showMainWindow) impl->actions.showMainWindow();
        return 0;
      case WM_RBUTTONUP:
      case WM_CONTEXTMENU:
        impl->showMenu();
        return 0;
      default:
        return 0;
    }
  } else if (impl && msg == WM_COMMAND) {
    if (LOWORD(wp) == kTrayCommandShow && impl->actions.showMainWindow) impl->actions.showMainWindow();
    if (LOWORD(wp) == kTrayCommandQuit && impl->actions.quit) impl->actions.quit();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

TrayIcon::TrayIcon(TrayActions actions) : impl_(new Impl) {
  impl_->actions = std::move(actions);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = trayProc;
  wc.hInstance = instance;
  wc.lpszClassName = kTrayWindowClass;
  ::RegisterClassW(&wc);
  // Registered before the window is made, so the procedure has the id to compare with from the
  // first message.
  impl_->taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
  impl_->icon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  if (!impl_->icon) impl_->icon = ::LoadIconW(nullptr, IDI_APPLICATION);
  impl_->hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, impl_);
}

TrayIcon::~TrayIcon() {
  // The icon goes first because its deletion names the window handle, which must still be valid.
  Remove();
  if (impl_->hwnd) ::DestroyWindow(impl_->hwnd);
  delete impl_;
}

bool TrayIcon::Add() { return impl_->add(); }

void TrayIcon::Remove() {
  if (!impl_->added) return;
  NOTIFYICONDATAW nid = impl_->data();
  ::Shell_NotifyIconW(NIM_DELETE, &nid);
  impl_->added = false;
}

void TrayIcon::Show() {
  Impl* impl = impl_;
  RunOnUi([impl] {
    if (!impl->added) impl->add();
  });
}

}  // namespace mv::shellwin
