#pragma once
// A stand-in for WebView2 that acts as the page would, driven by a test through files in the
// folder named by MV_FAKE_VIEW_DIR:
// - "commands": one command a line, each run once, in order (the file is polled):
//     post <json>   the page posts <json> to the host
//     close         WM_CLOSE to the main window (as Alt+F4 or the system would)
//     tray-quit     the tray menu's "退出" (its WM_COMMAND to the tray's window)
//     tray-check    asks the notification area whether the tray icon is registered
// - "posted": every message the host posts to the page, one JSON text a line;
// - "status": what the stand-in saw ("created", "page 200 text/html...", "tray 1").
#include "shell_win/web_view.h"

namespace mv::shellwin::test {

std::unique_ptr<WebView> MakeFakeWebView();

}  // namespace mv::shellwin::test
