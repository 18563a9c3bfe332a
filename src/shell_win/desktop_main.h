#pragma once
// Start-up of the Windows desktop program, apart from the web view it shows: the
// single-instance guard, the runtime gate, the service, the window, the tray and the message
// loop. The shipped program passes WebView2; a test build passes a stand-in.
#include "shell_win/web_view.h"

namespace mv::shellwin {

//! Runs the program; its answer is the process's exit status.
int RunDesktop(const WebViewFactory& makeView);

}  // namespace mv::shellwin
