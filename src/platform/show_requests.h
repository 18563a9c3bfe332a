#pragma once
// The show requests a single-instance owner receives, the same on every system: a request
// is served at once once the show action is registered; before that it is remembered
// (several collapse into one) and served at registration.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/single_instance.h"

namespace mv::singleinst {

class ShowRequests {
 public:
  //! One request, on the watcher thread.
  void dispatchShow();
  //! Registers the action; serves a remembered request now.
  void Watch(ShowAction action);
  size_t Received() const { return received_.load(); }

 private:
  // The action check and the pending flag share the lock with registration, so a request
  // racing Watch is either seen as pending there or finds the action here.
  std::mutex mu_;
  bool pending_ = false;
  std::shared_ptr<ShowAction> action_;
  std::atomic<size_t> received_{0};
};

}  // namespace mv::singleinst
