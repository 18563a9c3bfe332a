#pragma once
// The web view initialises EGL in this process during its first page load, and with it the
// graphics driver: Mesa's, for software rendering llvmpipe, whose LLVM library alone takes
// about a tenth of a second to load and relocate, while the window and the page wait.
// Initialising EGL once early, on a thread of its own and with no window system, loads the
// same driver while the toolkit and the web view start; the web view then finds it loaded.
namespace mv::shell {

//! Starts the warm-up on a detached thread; nothing happens where EGL offers no surfaceless
//! platform (a driver other than Mesa's is then loaded by the web view as before).
void WarmGraphicsDriver();

}  // namespace mv::shell
