/*
 * Runs the runtime gate against a scripted host, so no real dialog, installer or clock takes part.
 * Ensure, ReportError and ReportFatal are free functions that reach the host handed over with
 * SetHost. A test first sets the probe, the answers, the step results and the environment, then
 * makes the call, and afterwards reads the boxes, notes, run counts and elapsed time which the
 * fake recorded. The gate remembers its title and whether the runtime box was shown between calls,
 * so the fixture resets it before each test. The helper tests at the top need no host.
 */
#include "shell_common/runtime_gate.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mv::webview2 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Box {
  std::string title;
  std::string text;
  BoxStyle style;
};

// Scripted probes and answers, a clock that moves only when the gate sleeps.
class FakeHost : public GateHost {
 public:
  // Ready unless a test says otherwise. The argument is the zero-based number of the probe, which
  // lets a script change its answer over time.
  std::function<Probe(int call)> probe = [](int) { return Probe{true, "ok"}; };
  // Used up front to back, one per box of whatever style. Once the queue is empty a box gets a
  // default reply, so tests script the questions and leave closing notices unanswered.
  std::deque<BoxReply> answers;
  // The three step results start as successes; a test assigns std::unexpected to make one step
  // fail.
  Result<std::string> setup = std::string("/fake/setup");
  Result<void> setupRun{};
  Result<void> elevatedRun{};
  std::map<std::string, std::string> env;

  std::vector<Box> boxes;
  std::vector<std::string> notes;
  int probes = 0;
  int setupRuns = 0;
  int elevatedRuns = 0;
  // Starts at the clock's epoch, so subtracting a default time_point gives the total time slept.
  std::chrono::steady_clock::time_point now{};

  Probe RuntimeReady() override { return probe(probes++); }
  BoxReply MessageBox(std::string_view title, std::string_view text, BoxStyle style) override {
    // Recorded before the answer is looked up, so a box without a scripted answer is still seen by
    // the test.
    boxes.push_back({std::string(title), std::string(text), style});
    if (answers.empty()) return {};
    BoxReply r = answers.front();
    answers.pop_front();
    return r;
  }
  Result<std::string> ResolveSetup() override { return setup; }
  Result<void> RunSetup(const std::string&) override {
    setupRuns++;
    return setupRun;
  }
  Result<void> RunElevated(const std::string&) override {
    elevatedRuns++;
    return elevatedRun;
  }
  std::optional<std::string> Env(const char* name) override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  std::chrono::steady_clock::time_point Now() override { return now; }
  // Returns at once and moves the clock instead: waits of many seconds cost no real time, and code
  // that measures its wait with Now() still sees the time pass.
  void Sleep(std::chrono::milliseconds d) override { now += d; }
  void Note(std::string_view message) override { notes.emplace_back(message); }
};

// The two answers differ in the number alone. The 7 of kNo comes back in the note "ret=7" when a
// question is declined.
constexpr BoxReply kYes{kAnswerYes, ""};
constexpr BoxReply kNo{7, ""};

// The closing text when the runtime never appears. A failed setup run puts its own sentence in
// front of it.
const std::string kGiveUp =
    "仍未检测到可用的 WebView2 运行时，程序无法显示界面，即将退出。\n\n内置安装包需要联网从微软下载。若安装窗口一闪就关了，请检查网络或安全软件拦截，安装完成后再打开本程序。";

class GateTest : public ::testing::Test {
 protected:
  // Without the reset, a title stored by an earlier Ensure or a runtime box already shown would
  // change the result of the next test. The fixture keeps its own pointer to the fake to script it
  // and read its records.
  void SetUp() override {
    ResetForTesting();
    host = std::make_shared<FakeHost>();
    SetHost(host);
  }
  void TearDown() override { SetHost(nullptr); }
  std::shared_ptr<FakeHost> host;
};

// Letter case and surrounding white space do not matter, but the word has to be complete: "y" and
// "2" are false. An unset variable counts the same as an empty one.
TEST(GateHelpers, EnvTruthy) {
  struct {
    std::optional<std::string> value;
    bool truthy;
  } cases[] = {
      {"1", true},   {"true", true}, {" YES ", true}, {"\tOn\n", true}, {"TRUE", true},
      {"2", false},  {"y", false},   {"", false},     {"no", false},    {std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(envTruthy(c.value), c.truthy);
  }
}

TEST(GateHelpers, ParseQuadAndVersionAtLeast) {
  using Q = std::array<int64_t, 4>;
  struct {
    const char* text;
    std::optional<Q> quad;
  } parses[] = {
      {"86.0.616.0", Q{86, 0, 616, 0}},
      {" 2.50 ", Q{2, 50, 0, 0}},
      {"7", Q{7, 0, 0, 0}},
      {"1.2.3.4 beta", Q{1, 2, 3, 4}},
      {"1.2\t(x)", Q{1, 2, 0, 0}},
      {"+1.-0", Q{1, 0, 0, 0}},
      {"1.2.3.4.5", std::nullopt},
      {"1..2", std::nullopt},
      {"", std::nullopt},
      {"v86", std::nullopt},
      {"1.-2", std::nullopt},
      {"abc.def", std::nullopt},
  };
  for (const auto& c : parses) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseQuad(c.text), c.quad);
  }

  struct {
    const char* a;
    const char* b;
    bool atLeast;
  } compares[] = {
      {"86.0.616.0", "86.0.616.0", true}, {"86.0.615.999", "86.0.616.0", false}, {"87", "86.0.616.0", true},
      {"86.1", "86.0.616.0", true},       {"2.40.0", "2.40", true},              {"2.38.6", "2.40.0", false},
      {"garbage", "1.0", false},          {"1.0", "garbage", false},
  };
  for (const auto& c : compares) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(versionAtLeast(c.a, c.b), c.atLeast);
  }
}

// The error is classified by the words in its message, so rewording such a message can change
// whether it counts as a runtime failure.
TEST(GateHelpers, RuntimeFailureMarkers) {
  EXPECT_TRUE(runtimeFailure(Error("could not load WebView2Loader.dll")));
  EXPECT_TRUE(runtimeFailure(Error("Failed to create WebView2 environment")));
  EXPECT_TRUE(runtimeFailure(Error("EmbeddedBrowserWebView missing")));
  EXPECT_TRUE(runtimeFailure(Error("Error calling WebView: nope")));
  EXPECT_FALSE(runtimeFailure(Error("disk full")));
}

TEST_F(GateTest, ReadyRuntimeAnswersTrueWithoutAnyBoxOrNote) {
  EXPECT_TRUE(Ensure("  Morvelant 开发者下载器 "));
  EXPECT_TRUE(host->boxes.empty());
  EXPECT_TRUE(host->notes.empty());
  // The title is trimmed and kept even when no box was needed, since later error boxes use it.
  EXPECT_EQ(DialogTitle(), "Morvelant 开发者下载器");
}

TEST_F(GateTest, BlankTitleKeepsTheDefault) {
  host->probe = [](int) { return Probe{false, "absent"}; };
  host->answers = {kNo};
  EXPECT_FALSE(Ensure("   "));
  ASSERT_EQ(host->boxes.size(), 1u);
  EXPECT_EQ(host->boxes[0].title, "Morvelant");
}

// The fake's default probe reports a ready runtime, so the question comes from the variable alone.
// No "runtime not ready" note is written in this mode.
TEST_F(GateTest, ForcedModeAsksTheTestQuestionEvenWithARuntimeAndDeclineEndsQuietly) {
  host->env["MV_FORCE_NO_WEBVIEW2"] = " Yes ";
  host->answers = {kNo};
  EXPECT_FALSE(Ensure("T"));
  ASSERT_EQ(host->boxes.size(), 1u);
  EXPECT_EQ(host->boxes[0].style, BoxStyle::InstallQuestion);
  EXPECT_EQ(host->boxes[0].text,
            "【测试模式 MV_FORCE_NO_WEBVIEW2】模拟未安装 WebView2。\n\n是否运行内置的 MicrosoftEdgeWebview2Setup.exe？");
  EXPECT_THAT(host->notes, ElementsAre("install prompt closed: ret=7 err=<nil>"));
}

// Ensure answers false although the setup succeeded and the probe would report ready: while the
// variable is set, the run ends with the notice instead of going on.
TEST_F(GateTest, ForcedModeRunsTheSetupAndEndsWithTheNotice) {
  host->env["MV_FORCE_NO_WEBVIEW2"] = "1";
  host->answers = {kYes};
  EXPECT_FALSE(Ensure("T"));
  EXPECT_EQ(host->setupRuns, 1);
  ASSERT_EQ(host->boxes.size(), 2u);
  EXPECT_EQ(host->boxes[1].style, BoxStyle::Notice);
  EXPECT_EQ(host->boxes[1].text, "测试模式：安装程序已结束。请关闭 MV_FORCE_NO_WEBVIEW2 后再启动。");
  EXPECT_THAT(host->notes, ElementsAre("running /fake/setup"));
}

// A box that could not be shown ends the gate like a refusal. The note carries the box's error
// where an ordinary refusal has "<nil>".
TEST_F(GateTest, FailedQuestionBoxIsNotedWithItsError) {
  host->probe = [](int) { return Probe{false, "too old"}; };
  host->answers = {BoxReply{0, "no display"}};
  EXPECT_FALSE(Ensure("T"));
  EXPECT_THAT(host->notes, ElementsAre("runtime not ready: too old", "install prompt closed: ret=0 err=no display"));
  EXPECT_EQ(host->boxes[0].text,
            "未检测到可用的 Microsoft Edge WebView2 运行时，程序无法显示界面。\n\n是否现在安装？将运行内置安装程序，需要联网从微软下载。");
}

// The installer is resolved after the user agreed, so a failure here costs a second box. The note
// and the box word the same error differently, and RunSetup is not reached.
TEST_F(GateTest, MissingInstallerShowsThePrepareError) {
  host->probe = [](int) { return Probe{false, "too old"}; };
  host->answers = {kYes};
  host->setup = std::unexpected(Error("未嵌入 MicrosoftEdgeWebview2Setup.exe"));
  EXPECT_FALSE(Ensure("T"));
  ASSERT_EQ(host->boxes.size(), 2u);
  EXPECT_EQ(host->boxes[1].style, BoxStyle::Error);
  EXPECT_EQ(host->boxes[1].text, "无法准备 WebView2 安装程序：未嵌入 MicrosoftEdgeWebview2Setup.exe");
  EXPECT_THAT(host->notes,
              ElementsAre("runtime not ready: too old", "resolve setup: 未嵌入 MicrosoftEdgeWebview2Setup.exe"));
  EXPECT_EQ(host->setupRuns, 0);
}

TEST_F(GateTest, RuntimeAppearingAfterSetupContinues) {
  // Call 0 is the check before the question. Calls 1, 2 and 3 follow the setup at 0, 400 and 800
  // ms, and the last one finds the runtime, which gives the 800 ms expected below.
  host->probe = [](int call) { return Probe{call >= 3, call >= 3 ? "ok" : "absent"}; };
  host->answers = {kYes};
  EXPECT_TRUE(Ensure("T"));
  EXPECT_THAT(host->notes, ElementsAre("runtime not ready: absent", "running /fake/setup", "runtime ready, continuing"));
  EXPECT_EQ(host->now - std::chrono::steady_clock::time_point{}, std::chrono::milliseconds(800));
}

// A refused elevation does not cut the second wait short, because the runtime may still turn up.
// The final box names the first setup error, "exit status 1"; the elevation error goes to the
// notes alone.
TEST_F(GateTest, DeclinedElevationStillWaitsThenGivesUpNamingTheSetupError) {
  host->probe = [](int) { return Probe{false, "absent"}; };
  // One answer for the install question and one for the retry question; the closing box takes the
  // default reply.
  host->answers = {kYes, kYes};
  host->setupRun = std::unexpected(Error("exit status 1"));
  host->elevatedRun = std::unexpected(Error("已取消管理员授权"));
  EXPECT_FALSE(Ensure("T"));

  EXPECT_EQ(host->elevatedRuns, 1);
  ASSERT_EQ(host->boxes.size(), 3u);
  EXPECT_EQ(host->boxes[1].style, BoxStyle::RetryQuestion);
  EXPECT_THAT(host->boxes[1].text, HasSubstr("是否以管理员身份重试？"));
  const std::string final = "WebView2 安装程序未成功（exit status 1）。\n\n" + kGiveUp;
  EXPECT_EQ(host->boxes[2].text, final);
  EXPECT_THAT(host->notes, ElementsAre("runtime not ready: absent", "running /fake/setup", "setup exit: exit status 1",
                                       "still not ready: absent", "elevated setup: 已取消管理员授权",
                                       "still not ready after elevation: absent", "giving up: " + final));
  // Two full waits of 8 s, 400 ms apart.
  EXPECT_EQ(host->now - std::chrono::steady_clock::time_point{}, std::chrono::seconds(16));
}

TEST_F(GateTest, DeclinedRetryGivesUpWithTheBaseText) {
  host->probe = [](int) { return Probe{false, "absent"}; };
  host->answers = {kYes, kNo};
  EXPECT_FALSE(Ensure("T"));
  EXPECT_EQ(host->elevatedRuns, 0);
  ASSERT_EQ(host->boxes.size(), 3u);
  // The setup run itself succeeded here, so no sentence about a failed installer stands before the
  // base text.
  EXPECT_EQ(host->boxes[2].text, kGiveUp);
}

// An empty error leaves no trace at all, and "disk full" is noted without a box because it has no
// runtime marker. The last two both have one, but the second finds the box already shown and adds
// just its note.
TEST_F(GateTest, ReportErrorShowsTheRuntimeBoxOnceAndNotesEveryError) {
  ReportError(Error(""));
  ReportError(Error("disk full"));
  ReportError(Error("could not load WebView2Loader.dll"));
  ReportError(Error("WebView2Loader again"));
  EXPECT_THAT(host->notes, ElementsAre("vesto: disk full", "vesto: could not load WebView2Loader.dll",
                                       "vesto: WebView2Loader again"));
  ASSERT_EQ(host->boxes.size(), 1u);
  EXPECT_EQ(host->boxes[0].text,
            "界面组件启动失败，程序将退出。\n\ncould not load WebView2Loader.dll\n\n若与 WebView2 有关，请重新打开并按提示安装运行时。");
}

TEST_F(GateTest, ReportFatalNotesAndShowsTheTitledBox) {
  (void)Ensure("Morvelant 开发者下载器");
  // An empty error is ignored here as well. The Ensure call before it serves to store the title,
  // and as the runtime is ready it adds no box or note of its own.
  ReportFatal(Error(""));
  ReportFatal(Error("loop broke"));
  EXPECT_THAT(host->notes, ElementsAre("fatal: loop broke"));
  ASSERT_EQ(host->boxes.size(), 1u);
  EXPECT_EQ(host->boxes[0].text, "Morvelant 开发者下载器 启动失败，程序将退出。\n\nloop broke");
  EXPECT_EQ(host->boxes[0].style, BoxStyle::Error);
}

}  // namespace
}  // namespace mv::webview2
