// morvelant-downloader-fakeview.exe: the Windows desktop program with a stand-in for WebView2
// (fake_web_view.h), for the window's tests under Wine, which has no WebView2 runtime. The
// gate is the program's own, but for its probe: the stand-in is the runtime here.
#include "fake_web_view.h"
#include "shell_win/win_gate_host.h"
#include "shell_win/desktop_main.h"

namespace {

class StandInGate final : public mv::webview2::win::WinGateHost {
 public:
  mv::webview2::Probe RuntimeReady() override { return {true, "stand-in web view"}; }
};

}  // namespace

int main() { return mv::shellwin::RunDesktop(mv::shellwin::test::MakeFakeWebView, std::make_shared<StandInGate>()); }
