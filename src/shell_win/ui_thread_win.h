#pragma once
// Running work on the window's thread from any thread: a message-only window whose message
// drains a queue. InitUiThread runs once, on the UI thread, before the other calls.
#include <functional>

namespace mv::shellwin {

void InitUiThread();
bool OnUiThread();
//! Queues task for the UI thread and returns at once.
void RunOnUi(std::function<void()> task);
//! Runs task on the UI thread and waits for it (at once when already there).
void RunOnUiAndWait(const std::function<void()>& task);

}  // namespace mv::shellwin
