#pragma once
// What the window needs of its web view: made inside the window, sized with it, handed the
// page's messages and told the host's. The shipped program uses WebView2; a test build puts a
// stand-in here. Every call and every event happens on the UI thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace mv::shellwin {

struct WebViewEvents {
  //! The page posted a message (its JSON text).
  std::function<void(const std::string& json)> message;
  //! The page tried to open an http(s) address outside itself.
  std::function<void(const std::string& uri)> openExternal;
  //! The view could not be made or failed while running.
  std::function<void(const std::string& message)> failed;
};

class WebView {
 public:
  virtual ~WebView() = default;
  //! Starts making the view inside parent; it loads the page once ready.
  virtual void Create(HWND parent, WebViewEvents events) = 0;
  virtual void SetBounds(const RECT& bounds) = 0;
  //! Posts a JSON message to the page (dropped before the view is ready).
  virtual void PostJson(const std::string& json) = 0;
  //! Device pixels per CSS pixel of the page.
  virtual double Scale() = 0;
  //! Ends the view before its window goes.
  virtual void Close() = 0;
};

using WebViewFactory = std::function<std::unique_ptr<WebView>()>;

}  // namespace mv::shellwin
