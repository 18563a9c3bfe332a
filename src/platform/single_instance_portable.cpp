// What every system's guard shares: the show requests and the process-wide guard.
#include "platform/show_requests.h"
#include "platform/single_instance.h"

namespace mv::singleinst {

void ShowRequests::dispatchShow() {
  // The action is copied under the lock but called outside it, so it may take its time or call
  // Watch without deadlock, and a replacement cannot destroy it mid-call.
  std::shared_ptr<ShowAction> action;
  {
    std::lock_guard lock(mu_);
    received_++;
    action = action_;
    if (!action) {
      pending_ = true;
      return;
    }
  }
  (*action)();
}

void ShowRequests::Watch(ShowAction action) {
  if (!action) return;
  auto stored = std::make_shared<ShowAction>(std::move(action));
  bool wasPending;
  {
    std::lock_guard lock(mu_);
    action_ = stored;
    // Three early requests leave one flag set, so Received() is 3 but the action runs once, on the
    // registering thread.
    wasPending = std::exchange(pending_, false);
  }
  if (wasPending) (*stored)();
}

void Guard::WatchShowRequests(ShowAction action) { shows_->Watch(std::move(action)); }

size_t Guard::RequestsReceived() const { return shows_->Received(); }

namespace {

Guard& processGuard() {
  // Built on first use, so the endpoint folder is worked out once per process.
  static Guard guard(DefaultEndpointDir());
  return guard;
}

}  // namespace

std::pair<ReleaseAction, bool> TryAcquire() { return processGuard().TryAcquire(); }
void SignalExisting() { processGuard().SignalExisting(); }
void WatchShowRequests(ShowAction action) { processGuard().WatchShowRequests(std::move(action)); }

}  // namespace mv::singleinst
