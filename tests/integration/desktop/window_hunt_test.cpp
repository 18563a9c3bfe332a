// The window hunt against a real X server (a private Xvfb, no window manager): the test makes
// top-level windows carrying _NET_WM_PID and checks which one the hunt focuses.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/linux/desktop_handover_linux.h"

// Starts a private X server for each test, builds windows with chosen process ids on it and asks
// which one holds the input focus after a hunt. The hunt is handed no connection, so SetUp points
// DISPLAY at the private server before anything connects, and TearDown puts the old value back.
// The test's own requests are buffered and asynchronous, so a round trip to the server has to
// separate creating windows, hunting and reading the focus.
extern char** environ;

namespace mv::platform::linuxdesktop {
namespace {

using namespace std::chrono_literals;

class WindowHuntTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    // Plain pipe() descriptors stay open across exec, so the number passed to -displayfd is valid
    // in Xvfb.
    ASSERT_EQ(::pipe(fds), 0);
    std::string fdText = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(::posix_spawn(&xvfb_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // This process has closed its own write end by now, so if Xvfb dies early the read meets end
    // of file and the number stays empty instead of the test hanging.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const char* old = std::getenv("DISPLAY");
    oldDisplay_ = old ? old : "";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    // A null name makes xcb take the display from DISPLAY. A failed connection is still a non-null
    // pointer, so the error has to be asked for.
    conn_ = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(conn_), 0);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }

  void TearDown() override {
    if (conn_) xcb_disconnect(conn_);
    // The guard matters: kill() with -1 would signal every process this user may signal.
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
    if (oldDisplay_.empty())
      ::unsetenv("DISPLAY");
    else
      ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
  }

  // The 0 asks the server to create the atom if no client has named it yet.
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }

  // Makes a top-level window that claims to belong to pid, whether or not such a process exists.
  // With an owner it is marked transient for that window, as a dialog is. With no window manager
  // to intercept it, mapping takes effect directly.
  xcb_window_t window(uint32_t pid, bool map, xcb_window_t owner = XCB_NONE) {
    xcb_window_t w = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen_->root, 10, 10, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (owner != XCB_NONE)
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    if (map) xcb_map_window(conn_, w);
    xcb_flush(conn_);
    return w;
  }

  xcb_window_t focused() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    xcb_window_t w = r ? r->focus : XCB_NONE;
    std::free(r);
    return w;
  }

  // The server refuses focus to a window that is not viewable, so w must have been mapped. The
  // round trip also ensures that windows created earlier on this connection exist before the hunt
  // looks for them.
  void focus(xcb_window_t w) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    xcb_aux_sync();
  }
  // The server handles one connection's requests in order, so a reply to this query shows that the
  // earlier ones are done.
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  void hunt(const std::string& program, int pid) {
    HuntWindowUntil(program, pid, std::chrono::steady_clock::now() + 2s, 20ms);
    xcb_aux_sync();
  }

  pid_t xvfb_ = -1;
  std::string oldDisplay_;
  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

TEST_F(WindowHuntTest, FocusesTheVisibleUnownedWindowOfTheStartedProcess) {
  const uint32_t started = 4000001;  // beyond any real process id
  xcb_window_t other = window(4000002, true);
  xcb_window_t target = window(started, true);
  window(started, false);          // hidden: not a candidate
  window(started, true, target);   // owned (a dialog): not a candidate
  // Focus starts on a stranger's window, so the test cannot pass unless the hunt moves it.
  focus(other);

  // No such program file exists, which leaves the process id as the only thing to match.
  hunt("/nonexistent/program", static_cast<int>(started));
  EXPECT_EQ(focused(), target);

  hunt("/nonexistent/program", 4000003);  // nobody's window: nothing changes
  EXPECT_EQ(focused(), target);
}

TEST_F(WindowHuntTest, MatchesTheProgramFileOfAWindowsProcess) {
  xcb_window_t other = window(4000002, true);
  xcb_window_t ours = window(static_cast<uint32_t>(::getpid()), true);
  focus(other);
  // The reverse case: -1 is no window's process id, so the match must come from the executable
  // behind the window's process, here the test itself.
  hunt(std::filesystem::read_symlink("/proc/self/exe").string(), -1);
  EXPECT_EQ(focused(), ours);
}

}  // namespace
}  // namespace mv::platform::linuxdesktop
