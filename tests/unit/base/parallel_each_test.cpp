/*
 * Checks that ParallelEach calls its function once for each index below count, including a count
 * of zero.
 */
#include "base/parallel_each.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace mv::base {
namespace {

TEST(ParallelEach, RunsEveryIndexExactlyOnce) {
  struct Case {
    size_t count;
    size_t maxThreads;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {19, 0}, {1000, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", threads " << c.maxThreads);
    // Atomic, since calls may overlap on several threads. The counts are read right after
    // ParallelEach returns, so it must have finished all calls by then.
    std::vector<std::atomic<int>> runs(c.count);
    ParallelEach(c.count, [&](size_t i) { runs[i]++; }, c.maxThreads);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i;
  }
}

}  // namespace
}  // namespace mv::base
