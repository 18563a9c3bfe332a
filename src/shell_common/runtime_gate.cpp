/*
 * Decides whether start-up may go on to create a window: it probes the runtime, offers the
 * installer, polls for the result, offers one elevated retry and then gives up. Dialogs, notes,
 * probes and the clock are reached through the GateHost, so SetHost has to come first; with no
 * host, Ensure lets the program through and the two report functions do nothing. The host, dialog
 * title and once-only flag are shared under one mutex, which is released before a dialog opens.
 */
#include "shell_common/runtime_gate.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include <fmt/format.h>

namespace mv::webview2 {

namespace {

constexpr auto kWaitDeadline = std::chrono::seconds(8);
constexpr auto kWaitPause = std::chrono::milliseconds(400);

// mu guards the other members. The once_flag sits behind a pointer because it can be neither reset
// nor assigned; ResetForTesting replaces it with a new one.
struct GateState {
  std::mutex mu;
  std::shared_ptr<GateHost> host;
  std::string title = "Morvelant";
  std::unique_ptr<std::once_flag> errorBoxOnce = std::make_unique<std::once_flag>();
};

GateState& state() {
  static GateState s;
  return s;
}

// Returns a copy of the pointer, so the host outlives a concurrent SetHost and the lock is not
// held during its calls.
std::shared_ptr<GateHost> host() {
  std::lock_guard lock(state().mu);
  return state().host;
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because tolower is undefined for negative values, which the
  // bytes of UTF-8 text can be when char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string errorText(const std::string& error) { return error.empty() ? "<nil>" : error; }

// Call it with the state mutex free: DialogTitle locks it, and std::mutex is not recursive.
BoxReply box(GateHost& h, std::string_view text, BoxStyle style) { return h.MessageBox(DialogTitle(), text, style); }

const char* kInstallQuestionForced =
    "【测试模式 MV_FORCE_NO_WEBVIEW2】模拟未安装 WebView2。\n\n是否运行内置的 MicrosoftEdgeWebview2Setup.exe？";
const char* kInstallQuestion =
    "未检测到可用的 Microsoft Edge WebView2 运行时，程序无法显示界面。\n\n是否现在安装？将运行内置安装程序，需要联网从微软下载。";
const char* kForcedNotice = "测试模式：安装程序已结束。请关闭 MV_FORCE_NO_WEBVIEW2 后再启动。";
const char* kRetryQuestion =
    "安装后仍未检测到 WebView2 运行库文件。\n\n可以再试一次「以管理员身份安装」。若安装窗口一闪就关了，多半是没能从微软下载，管理员权限也解决不了。\n\n是否以管理员身份重试？";
const char* kGiveUp =
    "仍未检测到可用的 WebView2 运行时，程序无法显示界面，即将退出。\n\n内置安装包需要联网从微软下载。若安装窗口一闪就关了，请检查网络或安全软件拦截，安装完成后再打开本程序。";

}  // namespace

void SetHost(std::shared_ptr<GateHost> h) {
  std::lock_guard lock(state().mu);
  state().host = std::move(h);
}

void ResetForTesting() {
  std::lock_guard lock(state().mu);
  state().title = "Morvelant";
  state().errorBoxOnce = std::make_unique<std::once_flag>();
}

std::string DialogTitle() {
  std::lock_guard lock(state().mu);
  return state().title;
}

bool envTruthy(const std::optional<std::string>& value) {
  if (!value) return false;
  // " Yes " is trimmed and lowered to "yes" and counts as set; "0", "2" and an empty value do not.
  std::string v = lower(trim(*value));
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

std::optional<std::array<int64_t, 4>> parseQuad(std::string_view text) {
  text = trim(text);
  if (size_t cut = text.find_first_of(" \t"); cut != std::string_view::npos) text = text.substr(0, cut);
  // Parts that are not given stay 0, so "120" reads as 120.0.0.0. An empty part as in "1..2", or a
  // fifth part, rejects the whole text.
  std::array<int64_t, 4> out{};
  size_t parts = 0;
  for (;;) {
    size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (parts == 4) return std::nullopt;
    // from_chars takes a minus sign but no plus, so the plus is removed here and negative numbers
    // are turned away by the n < 0 test.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || n < 0) return std::nullopt;
    out[parts++] = n;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

bool versionAtLeast(std::string_view a, std::string_view b) {
  auto qa = parseQuad(a);
  auto qb = parseQuad(b);
  if (!qa || !qb) return false;
  for (size_t i = 0; i < 4; ++i)
    if ((*qa)[i] != (*qb)[i]) return (*qa)[i] > (*qb)[i];
  return true;
}

// Matches by substring in the lowered message, so new markers must be written in lower case.
bool runtimeFailure(const Error& error) {
  const std::string text = lower(error.Message());
  for (const char* marker : {"webview2loader", "webview2 runtime", "failed to create webview2", "error calling webview",
                             "embeddedbrowserwebview"})
    if (text.find(marker) != std::string::npos) return true;
  return false;
}

bool waitReady(GateHost& h) {
  const auto deadline = h.Now() + kWaitDeadline;
  for (;;) {
    // The probe comes before the deadline test, so there is at least one, and one more after the
    // last pause. With probes that take no time, 8 s at 400 ms gives 20 pauses and 21 probes.
    if (h.RuntimeReady().ready) return true;
    if (h.Now() >= deadline) return false;
    h.Sleep(kWaitPause);
  }
}

std::string FormatNoteLine(std::chrono::system_clock::time_point when, std::string_view message) {
  time_t t = std::chrono::system_clock::to_time_t(when);
  tm local{};
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0: 126 and 7 print as 2026-08.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {}\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec, message);
}

bool Ensure(std::string_view title) {
  auto h = host();
  if (!h) return true;
  // A blank title keeps the one already set.
  if (auto t = trim(title); !t.empty()) {
    std::lock_guard lock(state().mu);
    state().title = std::string(t);
  }

  // With the variable set, a ready runtime does not end the gate early and every path below
  // returns false, so the dialogs can be tried on a machine that has the runtime.
  const bool forced = envTruthy(h->Env(kForceVariable));
  Probe probe = h->RuntimeReady();
  if (!probe.ready) h->Note(fmt::format("runtime not ready: {}", probe.detail));
  else if (!forced) return true;

  BoxReply reply = box(*h, forced ? kInstallQuestionForced : kInstallQuestion, BoxStyle::InstallQuestion);
  // A dialog that failed to open counts as a refusal, whatever its answer field holds.
  if (!reply.error.empty() || reply.answer != kAnswerYes) {
    h->Note(fmt::format("install prompt closed: ret={} err={}", reply.answer, errorText(reply.error)));
    return false;
  }

  auto setup = h->ResolveSetup();
  if (!setup) {
    h->Note(fmt::format("resolve setup: {}", setup.error().Message()));
    (void)box(*h, fmt::format("无法准备 WebView2 安装程序：{}", setup.error().Message()), BoxStyle::Error);
    return false;
  }

  h->Note(fmt::format("running {}", *setup));
  // A failed installer run does not end the gate: the probe decides, and the error is kept for the
  // closing message.
  std::optional<Error> setupError;
  if (auto ran = h->RunSetup(*setup); !ran) {
    h->Note(fmt::format("setup exit: {}", ran.error().Message()));
    setupError = ran.error();
  }

  if (forced) {
    (void)box(*h, kForcedNotice, BoxStyle::Notice);
    return false;
  }

  if (waitReady(*h)) {
    h->Note("runtime ready, continuing");
    return true;
  }
  h->Note(fmt::format("still not ready: {}", h->RuntimeReady().detail));

  BoxReply retry = box(*h, kRetryQuestion, BoxStyle::RetryQuestion);
  if (retry.error.empty() && retry.answer == kAnswerYes) {
    // A failure here is only noted, since the polling that follows gives the verdict.
    if (auto elevated = h->RunElevated(*setup); !elevated)
      h->Note(fmt::format("elevated setup: {}", elevated.error().Message()));
    if (waitReady(*h)) {
      h->Note("runtime ready after elevated setup");
      return true;
    }
    h->Note(fmt::format("still not ready after elevation: {}", h->RuntimeReady().detail));
  }

  std::string text = kGiveUp;
  if (setupError) text = fmt::format("WebView2 安装程序未成功（{}）。\n\n{}", setupError->Message(), kGiveUp);
  (void)box(*h, text, BoxStyle::Error);
  h->Note(fmt::format("giving up: {}", text));
  return false;
}

// An error with a message is noted whether or not a box follows; a box is shown just for messages
// that runtimeFailure recognises.
void ReportError(const Error& error) {
  if (error.Message().empty()) return;
  auto h = host();
  if (!h) return;
  h->Note(fmt::format("vesto: {}", error.Message()));
  if (!runtimeFailure(error)) return;
  std::once_flag* once;
  {
    std::lock_guard lock(state().mu);
    once = state().errorBoxOnce.get();
  }
  // Runs outside the lock because box takes the mutex for the title. A second thread arriving
  // meanwhile waits until the first one's box is closed, then shows none.
  std::call_once(*once, [&] {
    (void)box(*h,
              fmt::format("界面组件启动失败，程序将退出。\n\n{}\n\n若与 WebView2 有关，请重新打开并按提示安装运行时。",
                          error.Message()),
              BoxStyle::Error);
  });
}

// Unlike ReportError, this shows its box on each call and for any message that is not empty.
void ReportFatal(const Error& error) {
  if (error.Message().empty()) return;
  auto h = host();
  if (!h) return;
  h->Note(fmt::format("fatal: {}", error.Message()));
  (void)box(*h, fmt::format("{} 启动失败，程序将退出。\n\n{}", DialogTitle(), error.Message()), BoxStyle::Error);
}

}  // namespace mv::webview2
