/*
 * Moves work to the thread that owns GLib's default main context. A caller already on it runs the
 * function inline; others hand over a heap copy, and the waiting form adds a promise.
 */
#include "shell/ui_thread.h"

#include <glib.h>

#include <future>
#include <memory>

namespace mv::shell {

namespace {

gboolean runQueued(gpointer data) {
  // Takes ownership back, so the function is freed after its single run.
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool OnUiThread() { return g_main_context_is_owner(g_main_context_default()); }

void RunOnUi(std::function<void()> fn) {
  if (OnUiThread()) {
    fn();
    return;
  }
  g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, runQueued,
                             new std::function<void()>(std::move(fn)), nullptr);
}

void RunOnUiAndWait(std::function<void()> fn) {
  // Queueing here and then waiting would block the loop that has to run the queue.
  if (OnUiThread()) {
    fn();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  RunOnUi([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  finished.wait();
}

}  // namespace mv::shell
