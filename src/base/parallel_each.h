#pragma once
// Runs fn(0) .. fn(count - 1) on up to the machine's cores, for independent pieces of work
// that each wait on the disk or the CPU (a product's tree walk). The calling thread takes a
// share, so one piece of work or one core costs no thread at all.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace mv::base {

template <typename Fn>
void ParallelEach(size_t count, Fn&& fn, size_t maxThreads = 0) {
  size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  size_t threads = std::min(count, maxThreads ? std::min(maxThreads, cores) : cores);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < count; i = next++) fn(i);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
}

}  // namespace mv::base
