#pragma once
// Handing work to the GTK UI thread (the owner of the default main context) from any thread.
#include <functional>

namespace mv::shell {

//! Runs fn on the UI thread: at once when called there, else queued.
void RunOnUi(std::function<void()> fn);
//! Runs fn on the UI thread and waits for it to finish. Never call it from a thread the UI
//! thread itself waits for.
void RunOnUiAndWait(std::function<void()> fn);
bool OnUiThread();

}  // namespace mv::shell
