/*
 * Passes buffers round between the caller and one hashing thread: Hash queues a full one and takes
 * back an empty one, while run feeds the digest in queue order.
 */
#include "core/download/digest_feeder.h"

namespace mv::pkghash {
namespace {

constexpr size_t kMaxBuffers = 16;

}  // namespace

// thread_ is the last member, so everything run uses is built before it starts.
DigestFeeder::DigestFeeder(StreamDigest& digest) : digest_(digest), thread_([this] { run(); }) {}

DigestFeeder::~DigestFeeder() { Finish(); }

std::vector<char> DigestFeeder::Hash(std::vector<char> bytes) {
  std::unique_lock lock(mu_);
  if (!bytes.empty()) {
    full_.push_back(std::move(bytes));
    hasWork_.notify_one();
  }
  hasRoom_.wait(lock, [&] { return !empty_.empty() || made_ < kMaxBuffers; });
  if (empty_.empty()) {
    ++made_;
    return {};
  }
  std::vector<char> reused = std::move(empty_.back());
  empty_.pop_back();
  return reused;
}

void DigestFeeder::Finish() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    finishing_ = true;
  }
  hasWork_.notify_one();
  thread_.join();
}

void DigestFeeder::run() {
  for (;;) {
    std::vector<char> bytes;
    {
      std::unique_lock lock(mu_);
      hasWork_.wait(lock, [&] { return !full_.empty() || finishing_; });
      // Tests the queue, not finishing_, so buffers still waiting are hashed before the thread
      // ends.
      if (full_.empty()) return;
      bytes = std::move(full_.front());
      full_.pop_front();
    }
    // Hashed without the lock, so the caller can queue more meanwhile.
    digest_.Update(bytes.data(), bytes.size());
    bytes.clear();
    {
      std::lock_guard lock(mu_);
      empty_.push_back(std::move(bytes));
    }
    hasRoom_.notify_one();
  }
}

}  // namespace mv::pkghash
