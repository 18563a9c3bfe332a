// morvelant-downloader.exe: the desktop program on Windows. Takes no arguments.
#include "shell_win/win_gate_host.h"
#include "shell_win/desktop_main.h"
#include "shell_win/webview2_view.h"

int main() {
  return mv::shellwin::RunDesktop(mv::shellwin::MakeWebView2View, std::make_shared<mv::webview2::win::WinGateHost>());
}
