#pragma once
// Hashes a download on a thread of its own, so that the MD5 (and SHA-256) of the bytes
// overlaps receiving and writing them instead of adding to them.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/download/stream_digest.h"

namespace mv::pkghash {

//! The caller fills buffers and hands them over whole, so no byte is copied on the way: Hash
//! queues one and gives back an empty buffer to fill next (a hashed one with its capacity, or
//! a new one), waiting only while 16 are in flight. Finish (also run by the destructor)
//! returns once every byte handed over has reached the digest; only then may the caller use
//! the digest again. One thread calls Hash and Finish.
class DigestFeeder {
 public:
  explicit DigestFeeder(StreamDigest& digest);
  ~DigestFeeder();
  DigestFeeder(const DigestFeeder&) = delete;
  DigestFeeder& operator=(const DigestFeeder&) = delete;

  [[nodiscard]] std::vector<char> Hash(std::vector<char> bytes);
  void Finish();

 private:
  void run();

  StreamDigest& digest_;
  std::mutex mu_;
  std::condition_variable hasWork_, hasRoom_;
  std::deque<std::vector<char>> full_;    // waiting for the hashing, in order
  std::vector<std::vector<char>> empty_;  // hashed, to be filled again
  size_t made_ = 0;                       // new buffers given out; bounded, which bounds the memory
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace mv::pkghash
