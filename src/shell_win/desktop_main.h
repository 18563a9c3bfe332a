#pragma once
// Start-up of the Windows desktop program, apart from the web view it shows: the
// single-instance guard, the runtime gate, the service, the window, the tray and the message
// loop. The shipped program passes WebView2; a test build passes a stand-in.
#include <memory>

#include "shell_common/runtime_gate.h"
#include "shell_win/web_view.h"

namespace mv::shellwin {

//! Runs the program with the web view makeView makes, after the gate has asked gate whether
//! that view's runtime is there. Its answer is the process's exit status.
int RunDesktop(const WebViewFactory& makeView, std::shared_ptr<webview2::GateHost> gate);

}  // namespace mv::shellwin
