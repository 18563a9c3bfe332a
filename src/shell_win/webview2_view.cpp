/*
 * Hosts the WebView2 control behind the WebView interface and serves the page from embedded
 * assets. Create loads the loader DLL and starts an asynchronous chain: the environment arrives
 * first, then the controller, then ready() sets up handlers and navigates. From then on page
 * messages, outside addresses and failures leave through the WebViewEvents callbacks, while
 * PostJson carries text the other way. Close releases the COM objects that these steps stored.
 */
#include "shell_win/webview2_view.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "WebView2.h"
#include "platform/win/wide_text.h"
#include "shell_win/page_resources.h"
#include "shell_win/page_script.h"

namespace mv::shellwin {

using platform::win::Narrow;
using platform::win::Widen;

namespace {

// One COM handler object around a function: what the SDK's callback interfaces need.
template <typename Interface, const IID* Iid, typename... Args>
class Handler final : public Interface {
 public:
  using Fn = std::function<HRESULT(Args...)>;
  // Wraps any callable whose parameters match the interface's Invoke; the callable lives as long
  // as the COM object does.
  explicit Handler(Fn fn) : fn_(std::move(fn)) {}

  // Answers for IUnknown and the one callback interface. A successful answer adds a reference that
  // the caller must release, as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    // The object owns itself through its count, so it must be made with new and never be deleted
    // directly.
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  Fn fn_;
  // Starts at one for the creator, which withHandler gives up after registering.
  std::atomic<ULONG> refs_{1};
};

// Hands a fresh handler to register and drops our own reference.
template <typename H, typename Register>
HRESULT withHandler(typename H::Fn fn, Register&& reg) {
  // The count goes from 1 to 2 when the callee keeps the handler and back to 1 after our Release.
  // If registration fails and nothing kept it, that same Release frees it, so both outcomes need
  // no further cleanup.
  H* h = new H(std::move(fn));
  HRESULT hr = reg(h);
  h->Release();
  return hr;
}

using EnvironmentDone = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                ICoreWebView2Environment*>;
using ControllerDone = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                &IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  &IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   &IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   &IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, &IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Takes ownership of a string the SDK allocated: it is copied to UTF-8 and freed, so text must not
// be used afterwards. Null gives an empty string.
std::string takeText(LPWSTR text) {
  std::string out = text ? Narrow(text) : std::string();
  ::CoTaskMemFree(text);
  return out;
}

// Decides what may be passed to openExternal; other schemes, such as file: or mailto:, give false.
bool webAddress(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

std::wstring exeFolder() {
  // Room for the longest extended Windows path. A truncated result returns the full buffer size,
  // so n < size fails and the path becomes empty, just as it does for a failed call returning 0.
  std::wstring path(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// %LOCALAPPDATA%\MorvelantDownloader\WebView2: the web view's profile, one per user.
std::wstring userDataFolder() {
  PWSTR local = nullptr;
  std::wstring folder;
  // Copied before the shell's buffer is freed below; the free runs on failure too, where a null
  // pointer is harmless.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local) folder = local;
  ::CoTaskMemFree(local);
  // An empty result makes Create pass a null data folder, which leaves the choice to WebView2.
  if (folder.empty()) return {};
  return folder + L"\\MorvelantDownloader\\WebView2";
}

// Appends the code as eight hex digits: E_FAIL gives " (HRESULT 0x80004005)" after the text.
std::string hresultText(const char* what, HRESULT hr) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), " (HRESULT 0x%08lx)", static_cast<unsigned long>(hr));
  return std::string(what) + buffer;
}

// Owns one reference each to the environment, controller and view. Those pointers stay null until
// their stage of creation succeeds, so methods test them before use and can be called early.
class WebView2View final : public WebView {
 public:
  ~WebView2View() override { Close(); }

  void Create(HWND parent, WebViewEvents events) override {
    parent_ = parent;
    events_ = std::move(events);
    // A full path in the program's own folder keeps the DLL search order from picking another
    // copy.
    const std::wstring loaderPath = exeFolder() + L"\\WebView2Loader.dll";
    loader_ = ::LoadLibraryW(loaderPath.c_str());
    if (!loader_) return fail("WebView2Loader.dll could not be loaded from " + Narrow(loaderPath));
    auto create = reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(::GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return fail("WebView2Loader.dll lacks CreateCoreWebView2EnvironmentWithOptions");
    const std::wstring data = userDataFolder();
    // The call returns before the environment exists. Its result comes later through the UI
    // thread's message loop, so that loop must be running for the view to appear.
    HRESULT hr = withHandler<EnvironmentDone>(
        [this](HRESULT result, ICoreWebView2Environment* env) -> HRESULT {
          // Failure is reported through fail(), so the handler still returns S_OK to the runtime.
          if (FAILED(result) || !env) {
            fail(hresultText("failed to create WebView2 environment", result));
            return S_OK;
          }
          environment_ = env;
          // The pointer is only lent for the duration of the callback; without this reference it
          // could be gone when the controller or a response is made.
          environment_->AddRef();
          HRESULT made = withHandler<ControllerDone>(
              [this](HRESULT r, ICoreWebView2Controller* controller) -> HRESULT {
                if (FAILED(r) || !controller) {
                  fail(hresultText("failed to create WebView2 controller", r));
                  return S_OK;
                }
                ready(controller);
                return S_OK;
              },
              [this](ControllerDone* h) { return environment_->CreateCoreWebView2Controller(parent_, h); });
          // Covers a request that could not even start; a failure after a successful start reaches
          // the inner handler instead.
          if (FAILED(made)) fail(hresultText("failed to create WebView2 controller", made));
          return S_OK;
        },
        [&](EnvironmentDone* h) { return create(nullptr, data.empty() ? nullptr : data.c_str(), nullptr, h); });
    // Like the controller's check, this catches an immediate refusal, separately from the result
    // the handler receives.
    if (FAILED(hr)) fail(hresultText("failed to create WebView2 environment", hr));
  }

  void SetBounds(const RECT& bounds) override {
    // Remembered even without a controller, so a size set while creation is still under way is
    // applied by ready().
    bounds_ = bounds;
    if (controller_) controller_->put_Bounds(bounds);
  }

  void PostJson(const std::string& json) override {
    if (view_) view_->PostWebMessageAsJson(Widen(json).c_str());
  }

  double Scale() override {
    ICoreWebView2Controller3* c3 = nullptr;
    // Stays zero when the interface is absent or the call fails, which selects the DPI fallback
    // below.
    double scale = 0;
    if (controller_ && SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller3, reinterpret_cast<void**>(&c3))) &&
        c3) {
      c3->get_RasterizationScale(&scale);
      c3->Release();
    }
    if (scale > 0) return scale;
    // Without a rasterization scale the window's DPI is used: 144 gives 144 / 96 = 1.5. A missing
    // parent or a zero DPI ends at 1.0.
    UINT dpi = parent_ ? ::GetDpiForWindow(parent_) : 96;
    return dpi ? dpi / 96.0 : 1.0;
  }

  void Close() override {
    // The controller is closed before its release, since Close is what shuts the browser view
    // down. Each pointer is nulled afterwards, so the destructor can call this again after an
    // explicit Close without releasing twice.
    if (controller_) {
      controller_->Close();
      controller_->Release();
      controller_ = nullptr;
    }
    if (view_) {
      view_->Release();
      view_ = nullptr;
    }
    if (environment_) {
      environment_->Release();
      environment_ = nullptr;
    }
  }

 private:
  void fail(const std::string& message) {
    // The callback is optional; with none set, the message is dropped.
    if (events_.failed) events_.failed(message);
  }

  void ready(ICoreWebView2Controller* controller) {
    // Finishes setup once the controller exists. Navigation comes last because the handlers, the
    // resource filter and the page script must be in place before the first document loads.
    controller_ = controller;
    controller_->AddRef();
    // The getter already returns an owned reference, so unlike the controller this needs no
    // AddRef.
    if (FAILED(controller_->get_CoreWebView2(&view_)) || !view_) return fail("failed to create WebView2: no view");

    ICoreWebView2Controller2* c2 = nullptr;
    // Newer interfaces are asked for at run time; a runtime without this one merely keeps its
    // default background.
    if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(&c2))) && c2) {
      // The fields are alpha, red, green, blue: an opaque light grey shown until the page paints.
      c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 245, 247, 250});
      c2->Release();
    }
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view_->get_Settings(&settings)) && settings) {
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      // A user zoom would change the size of a CSS pixel without showing in the rasterization
      // scale that Scale() reads.
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->Release();
    }

    // Each registration overwrites this token. No handler is removed individually, so the values
    // are not kept.
    EventRegistrationToken token{};
    withHandler<MessageReceived>(
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
          LPWSTR json = nullptr;
          // takeText frees the string when there is a listener; the other branch frees it when
          // there is none or the call failed.
          if (SUCCEEDED(args->get_WebMessageAsJson(&json)) && events_.message) events_.message(takeText(json));
          else ::CoTaskMemFree(json);
          return S_OK;
        },
        [&](MessageReceived* h) { return view_->add_WebMessageReceived(h, &token); });

    const std::wstring filter = Widen(kPageFilter);
    // WebResourceRequested is raised only for addresses matching a registered filter, so without
    // this ServePage would never be asked.
    view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    withHandler<ResourceRequested>(
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
          ICoreWebView2WebResourceRequest* request = nullptr;
          LPWSTR uri = nullptr;
          if (FAILED(args->get_Request(&request)) || !request) return S_OK;
          request->get_Uri(&uri);
          request->Release();
          // An address without an asset still yields a 404 response here, so the request is
          // answered and does not go on to the network.
          PageResponse page = ServePage(takeText(uri));
          // The stream holds its own copy of the bytes, so it does not depend on page staying in
          // scope.
          IStream* body = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()),
                                              static_cast<UINT>(page.body.size()));
          ICoreWebView2WebResourceResponse* response = nullptr;
          if (SUCCEEDED(environment_->CreateWebResourceResponse(body, page.status, Widen(page.reason).c_str(),
                                                                 Widen(page.headers).c_str(), &response)) &&
              response) {
            args->put_Response(response);
            // The event args keep their own reference, so ours is dropped whether or not the
            // response was accepted.
            response->Release();
          }
          if (body) body->Release();
          return S_OK;
        },
        [&](ResourceRequested* h) { return view_->add_WebResourceRequested(h, &token); });

    // The page never leaves its origin; web addresses go to the user's browser.
    withHandler<NavigationStarting>(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          const std::string address = takeText(uri);
          // Lets the first load and moves within the page continue. Everything else is cancelled
          // below: an https address is handed to openExternal, while a file: address is cancelled
          // with nothing opened.
          if (OnPageOrigin(address)) return S_OK;
          args->put_Cancel(TRUE);
          if (webAddress(address) && events_.openExternal) events_.openExternal(address);
          return S_OK;
        },
        [&](NavigationStarting* h) { return view_->add_NavigationStarting(h, &token); });
    withHandler<NewWindowRequested>(
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          const std::string address = takeText(uri);
          // Marking the request handled without supplying a window stops WebView2 from opening its
          // own popup.
          args->put_Handled(TRUE);
          if (webAddress(address) && events_.openExternal) events_.openExternal(address);
          return S_OK;
        },
        [&](NewWindowRequested* h) { return view_->add_NewWindowRequested(h, &token); });
    withHandler<ProcessFailed>(
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
          args->get_ProcessFailedKind(&kind);
          // Only the numeric kind is reported; nothing is restarted here.
          fail("WebView2 runtime process failed (kind " + std::to_string(static_cast<int>(kind)) + ")");
          return S_OK;
        },
        [&](ProcessFailed* h) { return view_->add_ProcessFailed(h, &token); });

    const std::wstring script = Widen(kPageScript);
    // Applies to documents created after the call, hence before Navigate. The completion result is
    // ignored, but the method is still given a handler object.
    withHandler<ScriptAdded>([](HRESULT, LPCWSTR) -> HRESULT { return S_OK; },
                             [&](ScriptAdded* h) { return view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), h); });

    // Applies the last size given to SetBounds; if there was none, the rectangle is empty and the
    // view has no area until the next call.
    controller_->put_Bounds(bounds_);
    controller_->put_IsVisible(TRUE);
    // The added slash makes the asset lookup receive "/" as its path instead of an empty string.
    const std::wstring start = Widen(std::string(kPageOrigin) + "/");
    view_->Navigate(start.c_str());
  }

  HWND parent_ = nullptr;
  // Set once in Create, before any asynchronous step, so every later handler finds the callbacks
  // in place.
  WebViewEvents events_;
  HMODULE loader_ = nullptr;
  RECT bounds_{};
  // Kept after startup because each resource response is created through it.
  ICoreWebView2Environment* environment_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  ICoreWebView2* view_ = nullptr;
};

}  // namespace

// Only constructs the object; no DLL is loaded and no browser process starts until Create is
// called.
std::unique_ptr<WebView> MakeWebView2View() { return std::make_unique<WebView2View>(); }

}  // namespace mv::shellwin
