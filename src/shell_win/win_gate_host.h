#pragma once
// The runtime gate's platform part on Windows: the registry probe, MessageBoxW, the installer
// placed beside the program (or in the working folder) run as a child or elevated, and the
// note file in the user's temporary folder.
#include <optional>
#include <string>

// <windows.h> makes MessageBox a macro (MessageBoxW): where it came first, the gate's
// MessageBox member would be declared under the other name and the class would differ
// between files.
#ifdef MessageBox
#undef MessageBox
#endif
#include "shell_common/runtime_gate.h"

namespace mv::webview2::win {

class WinGateHost : public GateHost {
 public:
  //! noteDir: where "webview2.log" goes; empty means the default (NoteDir()).
  explicit WinGateHost(std::string noteDir = {});

  Probe RuntimeReady() override;
  BoxReply MessageBox(std::string_view title, std::string_view text, BoxStyle style) override;
  Result<std::string> ResolveSetup() override;
  Result<void> RunSetup(const std::string& path) override;
  Result<void> RunElevated(const std::string& path) override;
  std::optional<std::string> Env(const char* name) override;
  std::chrono::steady_clock::time_point Now() override;
  void Sleep(std::chrono::milliseconds d) override;
  void Note(std::string_view message) override;

 private:
  std::string noteDir_;
};

//! "MorvelantDownloader" in the user's temporary folder (GetTempPathW).
std::string NoteDir();
//! "MicrosoftEdgeWebview2Setup.exe" beside the program's executable, else in the working
//! folder; the first that exists and is not a folder.
std::optional<std::string> FindExternalSetup();

}  // namespace mv::webview2::win
