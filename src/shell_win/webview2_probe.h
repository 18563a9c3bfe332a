#pragma once
// The desktop gate's runtime probe on Windows: the WebView2 runtime's registry places, read
// with query access only, and the runtime's DLL in the folder they name.
#include "shell_common/runtime_gate.h"

namespace mv::webview2::win {

//! One place: root is HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER (as "HKLM"/"HKCU"), view
//! KEY_WOW64_32KEY or KEY_WOW64_64KEY.
Probe RuntimeAt(bool localMachine, unsigned long view);
//! The four places in order; the first ready one wins, else all details joined with " | ".
Probe RuntimeReady();

}  // namespace mv::webview2::win
