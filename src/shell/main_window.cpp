/*
 * Owns the program's window and the web view in it, and connects the page with the service. The
 * page's files come from the embedded table through a custom scheme, and navigation outside that
 * origin is refused. A message from the page is either a window drag or a call; calls go to the
 * dispatcher, and their answers return to the UI thread as scripts. Events take the same last step
 * through evaluate. The state is shared by reference count, so that late work can notice that the
 * window object is gone.
 */
#include "shell/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "bridge/call_dispatcher.h"
#include "core/service/downloader_service.h"
#include "shell/bridge_script.h"
#include "shell/startup_steps.h"
#include "shell/ui_thread.h"
#include "webassets/web_assets.h"

namespace mv::shell {

using nlohmann::json;

// Shared by MainWindow and work queued for the UI thread. The two widget pointers become null when
// the window is destroyed, which can happen while this object lives on, so they are tested before
// use.
struct MainWindow::Impl {
  DownloaderService& service;
  MainWindowHooks hooks;
  GtkWidget* window = nullptr;
  WebKitWebView* webView = nullptr;
  bool trace = false;

  Impl(DownloaderService& svc, MainWindowHooks h) : service(svc), hooks(std::move(h)) {
    const char* t = std::getenv("MV_BRIDGE_TRACE");
    // Unset, empty and "0" leave tracing off; any other value, even "no", turns it on.
    trace = t && *t && std::string_view(t) != "0";
  }
};

namespace {


// ---- the page's files under mv-app://app/ ---------------------------------------------

void servePageFile(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A missing address becomes empty text, matches no origin and ends in the not-found reply below.
  std::string_view address = uri ? uri : "";
  const std::string_view origin = kPageOrigin;
  const webassets::Asset* asset = nullptr;
  // Only the one host "app" exists; its path is looked up in the embedded table.
  if (address.starts_with(origin) && (address.size() == origin.size() || address[origin.size()] == '/'))
    asset = webassets::Find(address.substr(origin.size()));
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the asset's bytes in place and gets no function to free them, so they must
  // outlive the request.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(),
                                                             static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  // Parameters are cut off: "text/html; charset=utf-8" becomes "text/html". Without a semicolon
  // find gives npos and the whole text is kept.
  const std::string type(asset->contentType.substr(0, asset->contentType.find(';')));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the response hold their own references; these calls drop only the local ones.
  g_object_unref(response);
  g_object_unref(stream);
}

void registerPageScheme(WebKitWebContext* context) {
  // A scheme may be registered once per context. The flag covers the whole process, which fits
  // because the constructor always passes the default context.
  static bool registered = false;
  if (registered) return;
  registered = true;
  webkit_web_context_register_uri_scheme(context, kPageScheme, servePageFile, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps the page from being treated as insecure content, and CORS-enabled lets it make
  // cross-origin style requests to its own scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

bool insidePage(std::string_view uri) {
  const std::string_view origin = kPageOrigin;
  // The character after the prefix must be '/' or the end; otherwise a longer host that merely
  // begins with "app" would count as the page.
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// Guards both uses of openExternal, so addresses with other schemes, such as file: or mailto:, are
// dropped and not opened.
bool webAddress(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

// ---- navigation: the page never leaves its origin ------------------------------------

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  // Response decisions are another type of object and must leave here, before the cast to a
  // navigation decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // The address can be null, and a std::string must not be built from a null pointer.
  const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  // A request for a new window is refused even for an address inside the page; only ordinary
  // navigation passes.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && insidePage(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (webAddress(uri) && impl->hooks.openExternal) impl->hooks.openExternal(uri);
  // TRUE says that the decision has been made; FALSE would let WebKit apply its default.
  return TRUE;
}

// ---- bridge: calls on worker threads, answers on the UI thread -----------------------

struct Evaluation {
  // Weak, so that a script still running does not keep the window's state alive.
  std::weak_ptr<MainWindow::Impl> impl;
  // A label such as "call ListComponents ok" or "event name", used for the trace and by
  // markAnswer.
  std::string what;
};

// The answers that end start-up's steps: the first call, the catalogue and its rows.
void markAnswer(std::string_view what) {
  if (!what.starts_with("call ")) return;
  MarkStartupStep("first bridge call answered");
  // The space after the name makes the match exact: a longer operation name with the same
  // beginning does not count.
  if (what.starts_with("call LoadDefaultManifest ")) MarkStartupStep("catalogue loaded");
  if (what.starts_with("call ListComponents ")) MarkStartupStep("components listed");
}

void evaluated(GObject* object, GAsyncResult* result, gpointer data) {
  // Takes back the object that evaluate allocated, so it is freed on every way out.
  std::unique_ptr<Evaluation> eval(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
  // True only if the script returned the boolean true. A page without the receiving function gives
  // false, and a script that throws gives no value.
  const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (auto impl = eval->impl.lock(); impl && impl->trace)
    std::fprintf(stderr, "bridge: %s %s\n", eval->what.c_str(), taken ? "delivered" : "undelivered");
  // Runs whether or not the page took the answer, and for error answers too.
  markAnswer(eval->what);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
}

void evaluate(const std::shared_ptr<MainWindow::Impl>& impl, const std::string& script, std::string what) {
  // The web view is gone once the window is destroyed; the script is then dropped without a trace
  // line.
  if (!impl->webView) return;
  webkit_web_view_evaluate_javascript(impl->webView, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, evaluated, new Evaluation{impl, std::move(what)});
}

void beginMoveDrag(MainWindow::Impl& impl) {
  GdkDisplay* display = gtk_widget_get_display(impl.window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  // The press arrived as a page message without a GDK event, so the position is read from the
  // pointer itself, in root coordinates as the move call needs.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 is GDK's primary button, the same one the drag script knows as button 0.
  gtk_window_begin_move_drag(GTK_WINDOW(impl.window), 1, x, y, gtk_get_current_event_time());
}

// Signal data for messageReceived, freed by the signal connection's destroy function. The weak
// pointer makes a message that arrives after the window object is gone do nothing.
struct MessageContext {
  std::weak_ptr<MainWindow::Impl> impl;
};

// WebKitJavascriptResult is marked deprecated in WebKitGTK, but this signal still delivers it.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void messageReceived(WebKitUserContentManager*, WebKitJavascriptResult* jsResult, gpointer data) {
  auto* ctx = static_cast<MessageContext*>(data);
  auto impl = ctx->impl.lock();
  if (!impl) return;
  JSCValue* value = webkit_javascript_result_get_js_value(jsResult);
  // The text belongs to the caller. It is null for a value JSON cannot express, such as undefined,
  // and is then parsed as empty text.
  char* text = jsc_value_to_json(value, 0);
  auto message = bridge::ParseMessage(text ? text : "");
  g_free(text);
  if (message && IsDragMessage(*message)) {
    beginMoveDrag(*impl);
    return;
  }
  // A parse error is carried into the same result type, so the branch below handles bad JSON and
  // bad calls alike.
  auto call = message ? bridge::DecodeCall(*message) : Result<bridge::PageCall>(Fail(message.error()));
  if (!call) {
    if (impl->trace) std::fprintf(stderr, "bridge: refused message: %s\n", call.error().Message().c_str());
    return;
  }
  // Calls run on the dispatcher's lanes: operations may block on the network or the disk,
  // and may overlap each other. The service and the dispatcher outlive every call (both
  // live until the process ends).
  static bridge::CallDispatcher* dispatcher = new bridge::CallDispatcher(impl->service);
  std::weak_ptr<MainWindow::Impl> weak = impl;
  // Copied before the call is moved into Submit, because the answer's label still needs the name.
  const std::string op = call->op;
  // The answer may come on a worker thread, while WebKit may be used only on the UI thread, hence
  // the second hand-over.
  dispatcher->Submit(std::move(*call), [weak, op](json answer) {
    RunOnUi([weak, op, answer = std::move(answer)] {
      auto impl = weak.lock();
      if (!impl) return;
      evaluate(impl, AnswerScript(answer), "call " + op + (answer.contains("error") ? " error" : " ok"));
    });
  });
}
G_GNUC_END_IGNORE_DEPRECATIONS

gboolean deleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  // Without a hook the close is allowed.
  const bool allow = !impl->hooks.allowClose || impl->hooks.allowClose();
  return allow ? FALSE : TRUE;  // TRUE stops the close
}

GtkWidget* noNewWebView(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri && webAddress(uri) && impl->hooks.openExternal) impl->hooks.openExternal(uri);
  // Null tells WebKit that no view was made, so the page never gets a second window.
  return nullptr;
}

void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  if (impl->hooks.reportError)
    impl->hooks.reportError(reason == WEBKIT_WEB_PROCESS_CRASHED ? "web process crashed"
                                                                  : "web process exceeded its memory limit");
}

gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  // A navigation that decidePolicy refuses also ends up here as an interrupted load. That and a
  // cancelled load are normal and are not reported.
  if (impl->hooks.reportError && error && !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    impl->hooks.reportError(std::string("page load failed: ") + (uri ? uri : "") + ": " + error->message);
  // FALSE leaves WebKit's own error page in place.
  return FALSE;
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) MarkStartupStep("page committed");
  if (event == WEBKIT_LOAD_FINISHED) {
    MarkStartupStep("page loaded");
    if (impl->trace) std::fprintf(stderr, "page: loaded\n");
  }
}

}  // namespace

MainWindow::MainWindow(DownloaderService& service, MainWindowHooks hooks)
    : impl_(std::make_shared<Impl>(service, std::move(hooks))) {
  Impl& impl = *impl_;
  impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl.window);
  gtk_window_set_title(window, "Morvelant 开发者下载器");
  // Without a title bar the window is moved through the page's drag regions, so those depend on
  // the bridge below.
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  gtk_widget_set_size_request(impl.window, kWindowWidth, kWindowHeight);
  GdkGeometry geometry{};
  // Equal minimum and maximum fix the size for the window manager as well.
  geometry.min_width = geometry.max_width = kWindowWidth;
  geometry.min_height = geometry.max_height = kWindowHeight;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));

  // The background shows until the page paints.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(245, 247, 250); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(impl.window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider.
  g_object_unref(css);

  WebKitWebContext* context = webkit_web_context_get_default();
  // Must come before LoadPage, whose address uses this scheme.
  registerPageScheme(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name has to match the one in kDragRegionScript and the signal detail on the next line.
  webkit_user_content_manager_register_script_message_handler(content, "mvBridge");
  g_signal_connect_data(content, "script-message-received::mvBridge", G_CALLBACK(messageReceived),
                        new MessageContext{impl_},
                        [](gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); },
                        static_cast<GConnectFlags>(0));
  WebKitUserScript* dragScript =
      webkit_user_script_new(kDragRegionScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, dragScript);
  webkit_user_script_unref(dragScript);

  // Both properties can be set only at construction, so the content manager is prepared first.
  impl.webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(impl.webView);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, impl.trace);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The same colour as the window's CSS above, as fractions (245 / 255 is about 0.96). Change both
  // together, or the colour jumps before the page paints.
  GdkRGBA background{245 / 255.0, 247 / 255.0, 250 / 255.0, 1.0};
  webkit_web_view_set_background_color(impl.webView, &background);

  // The handlers from here on get a bare pointer and hold no reference, so Impl has to outlive the
  // widgets.
  g_signal_connect(impl.webView, "decide-policy", G_CALLBACK(decidePolicy), &impl);
  g_signal_connect(impl.webView, "create", G_CALLBACK(noNewWebView), &impl);
  g_signal_connect(impl.webView, "web-process-terminated", G_CALLBACK(webProcessTerminated), &impl);
  g_signal_connect(impl.webView, "load-failed", G_CALLBACK(loadFailed), &impl);
  g_signal_connect(impl.webView, "load-changed", G_CALLBACK(loadChanged), &impl);
  g_signal_connect(impl.window, "delete-event", G_CALLBACK(deleteEvent), &impl);
  g_signal_connect(impl.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<MainWindow::Impl*>(data);
                     // From here on the queued window operations and evaluate find null and do
                     // nothing.
                     impl->window = nullptr;
                     impl->webView = nullptr;
                   }),
                   &impl);

  // The container takes over the view's floating reference, so destroying the window releases the
  // view too.
  gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.webView));
}

MainWindow::~MainWindow() = default;

void MainWindow::LoadPage() {
  // The address must lie inside kPageOrigin, or decidePolicy would refuse the program's own first
  // load.
  if (impl_->webView) webkit_web_view_load_uri(impl_->webView, "mv-app://app/");
}

void MainWindow::DeliverEvent(std::string_view name, const json& data) {
  // The script is built on the calling thread, so data need not outlive this call; only finished
  // text is queued.
  std::string script = EventScript(name, data);
  std::string what = "event " + std::string(name);
  RunOnUi([weak = std::weak_ptr<Impl>(impl_), script = std::move(script), what = std::move(what)] {
    if (auto impl = weak.lock()) evaluate(impl, script, what);
  });
}

void MainWindow::Destroy() {
  // The strong copy keeps the state alive until this runs. The window may be destroyed in between,
  // so it is tested inside and not before queuing.
  RunOnUi([impl = impl_] {
    if (impl->window) gtk_widget_destroy(impl->window);
  });
}

void MainWindow::Show() {
  RunOnUi([impl = impl_] {
    if (!impl->window) return;
    gtk_widget_show_all(impl->window);
    // Undoes an earlier Minimise; showing alone would leave the window iconified.
    gtk_window_deiconify(GTK_WINDOW(impl->window));
  });
}

void MainWindow::Hide() {
  RunOnUi([impl = impl_] {
    if (impl->window) gtk_widget_hide(impl->window);
  });
}

void MainWindow::Focus() {
  RunOnUi([impl = impl_] {
    // The request may come from no user event, so there is no event time to pass on.
    if (impl->window) gtk_window_present_with_time(GTK_WINDOW(impl->window), GDK_CURRENT_TIME);
  });
}

void MainWindow::Minimise() {
  RunOnUi([impl = impl_] {
    if (impl->window) gtk_window_iconify(GTK_WINDOW(impl->window));
  });
}

// Null once the window is destroyed, so callers must allow for that.
GtkWidget* MainWindow::Widget() const { return impl_->window; }

}  // namespace mv::shell
