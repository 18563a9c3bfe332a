#pragma once
// The Linux side of the runtime gate that needs no toolkit: the note file in the user's
// temporary folder, the environment, the clock, and the installer steps (Linux has no
// installer to run: the runtime comes with the system's packages). The toolkit layer adds
// the runtime probe and the dialogs.
#include <string>

#include "shell_common/runtime_gate.h"

namespace mv::webview2 {

class LinuxGateHostBase : public GateHost {
 public:
  //! noteDir: where "webview2.log" goes; empty means the default (NoteDir()).
  explicit LinuxGateHostBase(std::string noteDir = {});

  Result<std::string> ResolveSetup() override;
  Result<void> RunSetup(const std::string& path) override;
  Result<void> RunElevated(const std::string& path) override;
  std::optional<std::string> Env(const char* name) override;
  std::chrono::steady_clock::time_point Now() override;
  void Sleep(std::chrono::milliseconds d) override;
  void Note(std::string_view message) override;

  const std::string& NoteFile() const { return noteFile_; }

 private:
  std::string noteDir_;
  std::string noteFile_;
};

//! The folder "MorvelantDownloader" in the user's temporary folder ($TMPDIR, else /tmp).
std::string NoteDir();

}  // namespace mv::webview2
