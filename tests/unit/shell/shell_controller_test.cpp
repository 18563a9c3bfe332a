/*
 * Drives a ShellController against a fake app, a window that records its calls and a quit flag,
 * and checks what closing, quitting and showing lead to. A close is refused and reported to the
 * page as an event until the flag is set. The flag is one shared object, so a test can read what
 * the controller wrote to it or set it from outside.
 */
#include "shell_common/shell_controller.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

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

struct Fixture {
  std::shared_ptr<mv::testing::FakeShellApp> app = std::make_shared<mv::testing::FakeShellApp>();
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  std::shared_ptr<std::atomic<bool>> allowQuit = std::make_shared<std::atomic<bool>>(false);
  ShellController controller{app, window, allowQuit};
};

TEST(ShellController, CloseIsCancelledAndAsksThePageUntilQuitting) {
  Fixture f;
  EXPECT_FALSE(f.controller.AllowClose());
  EXPECT_FALSE(f.controller.AllowClose());
  auto events = f.app->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "app:close-request");
  EXPECT_EQ(events[0].data, "close");

  // Quit raises the shared flag and also calls the app's quit once. The AllowClose below sees the
  // raised flag, so the event count stays at the 2 from before.
  f.controller.Quit();
  EXPECT_TRUE(f.allowQuit->load());
  EXPECT_EQ(f.app->quitCalls.load(), 1);
  EXPECT_TRUE(f.controller.AllowClose());
  EXPECT_EQ(f.app->Events().size(), 2u) << "no prompt once quitting";
}

TEST(ShellController, SharedQuitFlagSetByTheServiceLetsTheCloseThrough) {
  Fixture f;
  f.allowQuit->store(true);  // QuitApp sets the same flag object before destroying
  EXPECT_TRUE(f.controller.AllowClose());
  EXPECT_TRUE(f.app->Events().empty());
}

TEST(ShellController, ShowActionShowsThenFocuses) {
  Fixture f;
  f.controller.ShowMainWindow();
  EXPECT_EQ(f.window->calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(f.app->quitCalls.load(), 0);
}

}  // namespace
}  // namespace mv::shell
