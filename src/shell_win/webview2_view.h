#pragma once
// The shipped web view: Microsoft Edge WebView2, reached through WebView2Loader.dll loaded at
// run time from beside the executable (no import library: the SDK's own links only with the
// vendor's compiler). The page comes from the embedded assets on its private host name.
#include "shell_win/web_view.h"

namespace mv::shellwin {

std::unique_ptr<WebView> MakeWebView2View();

}  // namespace mv::shellwin
