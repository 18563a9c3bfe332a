// Bringing a started program's window to the front through X11 and the window manager's
// EWMH hints. libxcb is loaded at run time: a machine without X (or a Wayland session without
// XWayland) simply gets no hunt, and xcb reports protocol errors per request instead of
// through Xlib's process-wide error handler, which the GTK host owns.
#include <dlfcn.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/desktop_handover_linux.h"

namespace mv::platform::linuxdesktop {
namespace {

// Finds a started program's window on the X display and brings it to the front. HuntWindowUntil
// gets a process-wide table of libxcb functions from loadXcb, opens a Connection of its own, looks
// up the atoms it needs and then polls the top-level windows until one matches or the deadline
// passes. Connection wraps the request and reply pairs and turns a failed reply into an empty or
// false answer, so a window that vanishes during a pass is just skipped. The table outlives the
// connections that refer to it.
struct Xcb {
  decltype(&xcb_connect) connect = nullptr;
  decltype(&xcb_connection_has_error) hasError = nullptr;
  decltype(&xcb_disconnect) disconnect = nullptr;
  decltype(&xcb_get_setup) getSetup = nullptr;
  decltype(&xcb_setup_roots_iterator) rootsIterator = nullptr;
  decltype(&xcb_screen_next) screenNext = nullptr;
  decltype(&xcb_intern_atom) internAtom = nullptr;
  decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
  decltype(&xcb_get_property) getProperty = nullptr;
  decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
  decltype(&xcb_get_property_value) propertyValue = nullptr;
  decltype(&xcb_get_property_value_length) propertyValueLength = nullptr;
  decltype(&xcb_get_window_attributes) getWindowAttributes = nullptr;
  decltype(&xcb_get_window_attributes_reply) getWindowAttributesReply = nullptr;
  decltype(&xcb_query_tree) queryTree = nullptr;
  decltype(&xcb_query_tree_reply) queryTreeReply = nullptr;
  decltype(&xcb_query_tree_children) treeChildren = nullptr;
  decltype(&xcb_query_tree_children_length) treeChildrenLength = nullptr;
  decltype(&xcb_send_event) sendEvent = nullptr;
  decltype(&xcb_map_window) mapWindow = nullptr;
  decltype(&xcb_configure_window) configureWindow = nullptr;
  decltype(&xcb_set_input_focus) setInputFocus = nullptr;
  decltype(&xcb_flush) flush = nullptr;
};

// F is deduced from the table's field, so the cast yields exactly the signature declared in the
// xcb headers. A missing symbol answers false.
template <typename F>
bool bind(void* lib, F& fn, const char* name) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// Loaded once for the process; the library stays loaded.
const Xcb* loadXcb() {
  // A function-local static is initialised once even when several hunts start together. A failed
  // load is kept too, so later hunts do not try again.
  static const std::optional<Xcb> xcb = []() -> std::optional<Xcb> {
    void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::nullopt;
    Xcb x;
    // All symbols must be found: the chain stops at the first missing one and the whole table is
    // rejected, so users of the table need no null checks.
    bool ok = bind(lib, x.connect, "xcb_connect") && bind(lib, x.hasError, "xcb_connection_has_error") &&
              bind(lib, x.disconnect, "xcb_disconnect") && bind(lib, x.getSetup, "xcb_get_setup") &&
              bind(lib, x.rootsIterator, "xcb_setup_roots_iterator") && bind(lib, x.screenNext, "xcb_screen_next") &&
              bind(lib, x.internAtom, "xcb_intern_atom") && bind(lib, x.internAtomReply, "xcb_intern_atom_reply") &&
              bind(lib, x.getProperty, "xcb_get_property") &&
              bind(lib, x.getPropertyReply, "xcb_get_property_reply") &&
              bind(lib, x.propertyValue, "xcb_get_property_value") &&
              bind(lib, x.propertyValueLength, "xcb_get_property_value_length") &&
              bind(lib, x.getWindowAttributes, "xcb_get_window_attributes") &&
              bind(lib, x.getWindowAttributesReply, "xcb_get_window_attributes_reply") &&
              bind(lib, x.queryTree, "xcb_query_tree") && bind(lib, x.queryTreeReply, "xcb_query_tree_reply") &&
              bind(lib, x.treeChildren, "xcb_query_tree_children") &&
              bind(lib, x.treeChildrenLength, "xcb_query_tree_children_length") &&
              bind(lib, x.sendEvent, "xcb_send_event") && bind(lib, x.mapWindow, "xcb_map_window") &&
              bind(lib, x.configureWindow, "xcb_configure_window") &&
              bind(lib, x.setInputFocus, "xcb_set_input_focus") && bind(lib, x.flush, "xcb_flush");
    if (!ok) return std::nullopt;
    return x;
  }();
  return xcb ? &*xcb : nullptr;
}

// libxcb allocates replies with malloc and leaves it to the caller to free them, so plain delete
// would be wrong.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// One X connection with the root window of its default screen. Call ok() before the other methods,
// because the constructor reports no failure itself.
class Connection {
 public:
  explicit Connection(const Xcb& x) : x_(x) {
    int screenIndex = 0;
    conn_ = x_.connect(nullptr, &screenIndex);
    // xcb_connect returns an object even when connecting fails, and that object must still be
    // disconnected. It therefore stays in conn_ for the destructor.
    if (!conn_ || x_.hasError(conn_)) return;
    xcb_screen_iterator_t it = x_.rootsIterator(x_.getSetup(conn_));
    // Walks to the screen named by the display: for ":0.1" screenIndex is 1 and the iterator moves
    // once. If the screens run out, root_ stays XCB_NONE and ok() is false.
    for (int i = 0; i < screenIndex && it.rem; ++i) x_.screenNext(&it);
    if (it.rem) root_ = it.data->root;
  }
  ~Connection() {
    if (conn_) x_.disconnect(conn_);
  }
  // A copy would disconnect the same connection twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return conn_ && !x_.hasError(conn_) && root_ != XCB_NONE; }
  xcb_window_t root() const { return root_; }

  // The 0 asks the server to create an unknown atom, so XCB_ATOM_NONE means that the request
  // failed, not that the name is unused. Each call waits for a round trip.
  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        x_.internAtomReply(conn_, x_.internAtom(conn_, 0, std::strlen(name), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // Reads a property as a list of 32-bit values, at most 4096 of them. A missing property, another
  // type or format, or a vanished window gives an empty list.
  std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    std::vector<uint32_t> out;
    Reply<xcb_get_property_reply_t> r(
        x_.getPropertyReply(conn_, x_.getProperty(conn_, 0, window, property, type, 0, 4096), nullptr));
    if (!r || r->format != 32 || r->type != type) return out;
    const auto* values = static_cast<const uint32_t*>(x_.propertyValue(r.get()));
    // The length is in bytes: 8 bytes are 2 values. They are copied out because the reply is freed
    // on return.
    int count = x_.propertyValueLength(r.get()) / 4;
    out.assign(values, values + count);
    return out;
  }

  bool hasProperty(xcb_window_t window, xcb_atom_t property) {
    // One unit is enough, since only the type matters: the server answers type None for a property
    // that is not set.
    Reply<xcb_get_property_reply_t> r(
        x_.getPropertyReply(conn_, x_.getProperty(conn_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                            nullptr));
    return r && r->type != XCB_ATOM_NONE;
  }

  bool viewable(xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> r(
        x_.getWindowAttributesReply(conn_, x_.getWindowAttributes(conn_, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped, so a window mapped inside
    // an unmapped parent does not count.
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // Managed windows in the window manager's order, or the root's children without one.
  std::vector<xcb_window_t> topLevelWindows(xcb_atom_t clientList) {
    std::vector<uint32_t> managed = cardinals(root_, clientList, XCB_ATOM_WINDOW);
    // An empty list, as when no window manager maintains the property, leads to the tree query
    // below.
    if (!managed.empty()) return {managed.begin(), managed.end()};
    std::vector<xcb_window_t> out;
    Reply<xcb_query_tree_reply_t> r(x_.queryTreeReply(conn_, x_.queryTree(conn_, root_), nullptr));
    if (!r) return out;
    const xcb_window_t* children = x_.treeChildren(r.get());
    out.assign(children, children + x_.treeChildrenLength(r.get()));
    return out;
  }

  // Restore and raise; with a window manager that follows EWMH, ask it to activate the
  // window as a pager would (focus-stealing prevention lets that through), else focus it.
  void activate(xcb_window_t window, xcb_atom_t activeWindow, bool ewmh) {
    // Mapping comes before focusing because X refuses the focus to a window that is not viewable.
    // For a mapped window the request changes nothing.
    x_.mapWindow(conn_, window);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    x_.configureWindow(conn_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    if (ewmh && activeWindow != XCB_ATOM_NONE) {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = window;
      ev.type = activeWindow;
      // In EWMH, 2 marks the request as coming from a pager, while 1 would mean an ordinary
      // application.
      ev.data.data32[0] = 2;
      ev.data.data32[1] = XCB_CURRENT_TIME;
      // Sent to the root with the substructure masks, because that is where a window manager
      // listens for such requests.
      x_.sendEvent(conn_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    } else {
      x_.setInputFocus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    // A round trip, so the requests are carried out before the connection closes.
    (void)viewable(window);
  }

 private:
  const Xcb& x_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

// Resolves symbolic links so that the result can be compared with the /proc link, which names the
// real file. Empty when the path cannot be resolved.
std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string processImage(uint32_t pid) {
  char buf[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink adds no terminating zero, so the string is built from the returned length. The result
  // is empty when the process has ended or its link may not be read.
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

void HuntWindowUntil(const std::string& program, int pid, std::chrono::steady_clock::time_point deadline,
                     std::chrono::milliseconds interval) {
  if (!std::getenv("DISPLAY")) return;
  const Xcb* x = loadXcb();
  if (!x) return;
  Connection conn(*x);
  if (!conn.ok()) return;
  const xcb_atom_t clientList = conn.atom("_NET_CLIENT_LIST");
  const xcb_atom_t wmPid = conn.atom("_NET_WM_PID");
  const xcb_atom_t activeWindow = conn.atom("_NET_ACTIVE_WINDOW");
  // Without this atom no window can be traced to a process, so polling would be pointless.
  if (wmPid == XCB_ATOM_NONE) return;
  // A window manager that follows EWMH sets this property on the root; its presence decides how
  // activate asks for the focus.
  const bool ewmh = !conn.cardinals(conn.root(), conn.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();
  // A script runs under its interpreter, so the process id is the surer key; the image path
  // catches programs that hand over to a second process of the same file.
  const std::string target = realPath(program);

  // The deadline is tested only between passes, so the call can return up to about one interval
  // late. With the 8 s and 150 ms passed by HuntWindow there are at most 54 passes.
  while (std::chrono::steady_clock::now() < deadline) {
    for (xcb_window_t w : conn.topLevelWindows(clientList)) {
      // Skips hidden windows and those that belong to another window, such as dialogs, so that the
      // main window is chosen.
      if (!conn.viewable(w) || conn.hasProperty(w, XCB_ATOM_WM_TRANSIENT_FOR)) continue;
      std::vector<uint32_t> owner = conn.cardinals(w, wmPid, XCB_ATOM_CARDINAL);
      if (owner.empty() || owner[0] == 0) continue;
      // The check for an empty target matters: an unresolved program and an unreadable process
      // image are both empty strings and would otherwise match.
      bool match = static_cast<int>(owner[0]) == pid || (!target.empty() && processImage(owner[0]) == target);
      if (!match) continue;
      conn.activate(w, activeWindow, ewmh);
      return;
    }
    // On a broken connection each reply is empty, so the hunt ends here instead of polling until
    // the deadline.
    if (!conn.ok()) return;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace mv::platform::linuxdesktop
