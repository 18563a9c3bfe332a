#pragma once
// The runtime gate on Linux with GTK: the probe reads the version of the WebKitGTK library
// the program runs with; the questions and errors are GTK message dialogs.
#include "shell/linux_gate_host.h"

namespace mv::shell {

//! The oldest WebKitGTK whose programming interface this program uses.
inline constexpr std::string_view kMinimumWebKitVersion = "2.40.0";

class GtkGateHost final : public webview2::LinuxGateHostBase {
 public:
  webview2::Probe RuntimeReady() override;
  webview2::BoxReply MessageBox(std::string_view title, std::string_view text, webview2::BoxStyle style) override;
};

}  // namespace mv::shell
