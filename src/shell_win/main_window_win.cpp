/*
 * Hosts the web view in a frameless window of fixed size and carries messages both ways. Text from
 * the page is decoded into drag regions, a drag start or a service call; answers and events are
 * serialised on the thread that has them and posted to the view on the UI thread. The state sits
 * in a shared Impl, so queued work can outlast the MainWindow object. Create must succeed before
 * the window calls have an effect, and after WM_DESTROY they do nothing again.
 */
#include "shell_win/main_window_win.h"

#include <windowsx.h>

#include <mutex>

#include "core/service/downloader_service.h"
#include "platform/win/wide_text.h"
#include "shell_win/drag_regions.h"
#include "shell_win/ui_thread_win.h"
#include "shell_win/web_message_codec.h"

namespace mv::shellwin {

using nlohmann::json;

namespace {

// The service and the dispatcher live until the process ends; a call still running then is
// cut off with the process, as on Linux.
bridge::CallDispatcher& dispatcher(DownloaderService& service) {
  // Bound to the service of the first call.
  static bridge::CallDispatcher* d = new bridge::CallDispatcher(service);
  return *d;
}

}  // namespace

struct MainWindow::Impl {
  DownloaderService& service;
  MainWindowHooks hooks;
  std::unique_ptr<WebView> view;
  // Null before Create and again after WM_DESTROY; the queued window calls test it on the UI
  // thread.
  HWND hwnd = nullptr;
  DragRegions regions;  // UI thread only

  Impl(DownloaderService& s, MainWindowHooks h, std::unique_ptr<WebView> v)
      : service(s), hooks(std::move(h)), view(std::move(v)) {}

  void onMessage(const std::string& text, const std::shared_ptr<Impl>& self) {
    auto decoded = DecodeWebMessage(text);
    if (!decoded) {
      if (hooks.reportError) hooks.reportError("bridge: " + decoded.error().Message());
      return;
    }
    if (auto* changed = std::get_if<RegionsChanged>(&*decoded)) {
      // Each report replaces the whole set; nothing is merged with the earlier regions.
      regions = std::move(changed->regions);
      return;
    }
    if (auto* drag = std::get_if<DragStart>(&*decoded)) {
      const double scale = view ? view->Scale() : 1.0;
      // The page sends CSS pixels while HitTest expects physical ones and divides by the scale: at
      // 1.5, x = 100 goes in as 150 and is tested as 100.
      if (HitTest(regions, static_cast<int>(drag->x * scale), static_cast<int>(drag->y * scale), scale) == Hit::Caption) {
        // Posted, not sent: the move's modal loop must not run inside the web view's event.
        POINT at{};
        ::GetCursorPos(&at);
        ::ReleaseCapture();
        ::PostMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
      }
      return;
    }
    // The answer may arrive after the window object is gone. A weak pointer lets it be dropped
    // then, instead of keeping the Impl alive for a long call.
    std::weak_ptr<Impl> weak = self;
    dispatcher(service).Submit(std::get<bridge::PageCall>(std::move(*decoded)), [weak](json answer) {
      std::string text = MessageText(answer);
      RunOnUi([weak, text = std::move(text)] {
        if (auto impl = weak.lock(); impl && impl->view) impl->view->PostJson(text);
      });
    });
  }
};

namespace {

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_NCCREATE has stored the pointer. Windows sends WM_GETMINMAXINFO before that, so
  // the cases that use impl check it.
  auto* impl = reinterpret_cast<MainWindow::Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      // Goes on to DefWindowProcW, whose result lets the creation continue; returning 0 here would
      // abort it.
      break;
    }
    case WM_NCHITTEST: {
      // Where the page has not covered the window (before it paints), its reported drag
      // regions still move it.
      LRESULT hit = ::DefWindowProcW(hwnd, msg, wp, lp);
      if (hit != HTCLIENT || !impl) return hit;
      // Screen coordinates are negative on a monitor left of or above the primary one. These
      // macros keep the sign, which LOWORD and HIWORD would lose.
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ::ScreenToClient(hwnd, &p);
      const double scale = impl->view ? impl->view->Scale() : 1.0;
      return HitTest(impl->regions, p.x, p.y, scale) == Hit::Caption ? HTCAPTION : HTCLIENT;
    }
    case WM_SIZE:
      if (impl && impl->view) {
        RECT bounds{};
        ::GetClientRect(hwnd, &bounds);
        impl->view->SetBounds(bounds);
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      // Equal minimum and maximum sizes keep the window at one size, also when maximised.
      info->ptMinTrackSize = info->ptMaxTrackSize = info->ptMaxSize = POINT{kWindowWidth, kWindowHeight};
      return 0;
    }
    // Returning 0 cancels the close, because the default handling would destroy the window.
    // Without a hook the close goes ahead.
    case WM_CLOSE:
      // The close hook: every close (the page's button, Alt+F4, the system) asks the page
      // first, unless quitting is allowed.
      if (impl && impl->hooks.allowClose && !impl->hooks.allowClose()) return 0;
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (impl) {
        // The view is closed while its parent window still exists; clearing hwnd then turns later
        // calls and events into no-ops.
        if (impl->view) impl->view->Close();
        impl->hwnd = nullptr;
      }
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

MainWindow::MainWindow(DownloaderService& service, MainWindowHooks hooks, std::unique_ptr<WebView> view)
    : impl_(std::make_shared<Impl>(service, std::move(hooks), std::move(view))) {}

MainWindow::~MainWindow() = default;

bool MainWindow::Create() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  // The background shows until the page paints.
  wc.hbrBackground = ::CreateSolidBrush(RGB(245, 247, 250));
  wc.lpszClassName = kWindowClass;
  ::RegisterClassExW(&wc);

  // No system frame (the page draws its own title bar), fixed size, centred on the screen.
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2;
  const int y = (::GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2;
  // On a screen smaller than the window the centred position would be negative; clamping to 0
  // keeps the top left corner, and so the start of the title bar, visible. The last argument comes
  // back in WM_NCCREATE as lpCreateParams.
  impl_->hwnd = ::CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, L"Morvelant 开发者下载器",
                                  WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x > 0 ? x : 0,
                                  y > 0 ? y : 0, kWindowWidth, kWindowHeight, nullptr, nullptr, instance, impl_.get());
  if (!impl_->hwnd) return false;

  WebViewEvents events;
  // The Impl owns the view that receives these handlers, so a strong pointer kept in them would
  // form a cycle and neither would be freed.
  std::weak_ptr<Impl> weak = impl_;
  events.message = [weak](const std::string& text) {
    if (auto impl = weak.lock()) impl->onMessage(text, impl);
  };
  events.openExternal = [weak](const std::string& uri) {
    if (auto impl = weak.lock(); impl && impl->hooks.openExternal) impl->hooks.openExternal(uri);
  };
  events.failed = [weak](const std::string& message) {
    if (auto impl = weak.lock(); impl && impl->hooks.reportError) impl->hooks.reportError(message);
  };
  // With no view the bare window is still created and the result is true.
  if (impl_->view) {
    impl_->view->Create(impl_->hwnd, std::move(events));
    RECT bounds{};
    ::GetClientRect(impl_->hwnd, &bounds);
    impl_->view->SetBounds(bounds);
  }
  return true;
}

HWND MainWindow::Handle() const { return impl_->hwnd; }

void MainWindow::DeliverEvent(std::string_view name, const json& data) {
  // Serialised before the hand-over, so the caller's data need not outlive this call.
  std::string text = MessageText(EventMessage(name, data));
  RunOnUi([weak = std::weak_ptr<Impl>(impl_), text = std::move(text)] {
    if (auto impl = weak.lock(); impl && impl->view && impl->hwnd) impl->view->PostJson(text);
  });
}

void MainWindow::Destroy() {
  // Holds the Impl strongly, so the request is carried out even if the MainWindow object goes away
  // first. Like any DestroyWindow call, it bypasses the close hook.
  RunOnUi([impl = impl_] {
    if (impl->hwnd) ::DestroyWindow(impl->hwnd);
  });
}

void MainWindow::Show() {
  // SW_SHOW would leave a minimised window minimised, so that state needs SW_RESTORE.
  RunOnUi([impl = impl_] {
    if (!impl->hwnd) return;
    ::ShowWindow(impl->hwnd, ::IsIconic(impl->hwnd) ? SW_RESTORE : SW_SHOW);
  });
}

void MainWindow::Hide() {
  RunOnUi([impl = impl_] {
    if (impl->hwnd) ::ShowWindow(impl->hwnd, SW_HIDE);
  });
}

void MainWindow::Focus() {
  // Windows grants the foreground only to a process that is allowed to take it. For a second
  // start, the later process gives that permission in RunDesktop before it signals this one.
  RunOnUi([impl = impl_] {
    if (!impl->hwnd) return;
    ::BringWindowToTop(impl->hwnd);
    ::SetForegroundWindow(impl->hwnd);
  });
}

void MainWindow::Minimise() {
  RunOnUi([impl = impl_] {
    if (impl->hwnd) ::ShowWindow(impl->hwnd, SW_MINIMIZE);
  });
}

}  // namespace mv::shellwin
