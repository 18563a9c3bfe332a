/*
 * Runs short scripts of steps against a TrayAwareWindow that wraps a recording window, then
 * compares the calls that reached the inner window. Hiding is passed on only while a tray host is
 * reported present and becomes a minimise otherwise. Losing the host while hidden shows the window
 * and minimises it.
 */
#include "shell_common/tray_aware_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mv::shell {
namespace {

class RecordingWindow : public platform::ShellWindow {
 public:
  void Show() override { calls.push_back("show"); }
  void Hide() override { calls.push_back("hide"); }
  void Focus() override { calls.push_back("focus"); }
  void Minimise() override { calls.push_back("minimise"); }
  std::vector<std::string> calls;
};

using Step = std::function<void(TrayAwareWindow&)>;
// The steps take the window as an argument and hold no state, so one step can appear several times
// in a script and in many cases.
const Step hostAppears = [](TrayAwareWindow& w) { w.SetTrayHostPresent(true); };
const Step hostLeaves = [](TrayAwareWindow& w) { w.SetTrayHostPresent(false); };
const Step hideToTray = [](TrayAwareWindow& w) { w.Hide(); };
const Step show = [](TrayAwareWindow& w) { w.Show(); };

TEST(TrayAwareWindow, HidesOnlyWhileATrayHostCanBringTheWindowBack) {
  struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expect;
  } cases[] = {
      {"no host ever reported: minimised", {hideToTray}, {"minimise"}},
      {"host present: hidden", {hostAppears, hideToTray}, {"hide"}},
      {"host gone before hiding: minimised", {hostAppears, hostLeaves, hideToTray}, {"minimise"}},
      // The icon that could show the window again disappears while the window is hidden.
      {"host gone while hidden: back, minimised", {hostAppears, hideToTray, hostLeaves}, {"hide", "show", "minimise"}},
      {"host gone after showing again: untouched", {hostAppears, hideToTray, show, hostLeaves}, {"hide", "show"}},
      {"host gone twice: brought back once", {hostAppears, hideToTray, hostLeaves, hostLeaves}, {"hide", "show", "minimise"}},
      {"host back after a minimise: hides next time", {hideToTray, hostAppears, hideToTray}, {"minimise", "hide"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inner = std::make_shared<RecordingWindow>();
    TrayAwareWindow window(inner);
    // The whole call list is compared after the last step, so an extra call fails like a missing
    // one. For a host lost twice, the first loss adds show and minimise and the second adds
    // nothing.
    for (const Step& step : c.steps) step(window);
    EXPECT_EQ(inner->calls, c.expect);
  }
}

}  // namespace
}  // namespace mv::shell
