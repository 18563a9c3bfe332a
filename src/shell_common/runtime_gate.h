#pragma once
// The web view runtime gate: before any window exists, check that the runtime that shows the
// page is usable, otherwise tell the user (and offer an installer where the platform has
// one). Also the shell's error handler and the fatal start-up report. Everything learnt is
// appended to a note file of its own, because the application log needs an install root.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::webview2 {

inline constexpr std::string_view kMinimumVersion = "86.0.616.0";
inline constexpr const char* kForceVariable = "MV_FORCE_NO_WEBVIEW2";
inline constexpr int kAnswerYes = 6;  // the dialog answer that accepts a question

struct Probe {
  bool ready = false;
  std::string detail;
};

enum class BoxStyle { InstallQuestion, RetryQuestion, Error, Notice };

struct BoxReply {
  int answer = 0;     // kAnswerYes when accepted
  std::string error;  // empty: the dialog worked
};

//! What the gate needs of the platform; tests supply a fake.
class GateHost {
 public:
  virtual ~GateHost() = default;
  virtual Probe RuntimeReady() = 0;
  virtual BoxReply MessageBox(std::string_view title, std::string_view text, BoxStyle style) = 0;
  //! The installer to run: one placed by the user, else the built-in one.
  virtual Result<std::string> ResolveSetup() = 0;
  virtual Result<void> RunSetup(const std::string& path) = 0;
  virtual Result<void> RunElevated(const std::string& path) = 0;
  virtual std::optional<std::string> Env(const char* name) = 0;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void Sleep(std::chrono::milliseconds d) = 0;
  //! Appends one line (the time stamp is added by the host); failures are silent.
  virtual void Note(std::string_view message) = 0;
};

//! Installs the process-wide host (the platform's, or a test's fake).
void SetHost(std::shared_ptr<GateHost> host);
//! Resets the dialog title and the once-only error box (tests).
void ResetForTesting();

//! True when the window may be created; false when the program must exit (the user has been told).
bool Ensure(std::string_view title);
//! The shell's error handler: notes the error; for a runtime failure shows one box per process.
void ReportError(const Error& error);
//! Start-up's report of an event-loop failure: a note and an error box.
void ReportFatal(const Error& error);
std::string DialogTitle();

bool envTruthy(const std::optional<std::string>& value);
//! "1.2.3.4" (1 to 4 decimal parts, a sign allowed, text after a blank or tab ignored).
std::optional<std::array<int64_t, 4>> parseQuad(std::string_view text);
bool versionAtLeast(std::string_view a, std::string_view b);
bool runtimeFailure(const Error& error);
//! Probes until ready or 8 s have passed, 400 ms apart.
bool waitReady(GateHost& host);
//! "2026-08-15 10:30:05 message\n" in local time.
std::string FormatNoteLine(std::chrono::system_clock::time_point when, std::string_view message);

}  // namespace mv::webview2
