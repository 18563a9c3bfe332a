// The download run's pause and resume, driven by a pass of the test's own: a resume is never
// lost, whenever it arrives relative to the pass noticing the pause.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/service/queue/download_run.h"

namespace mv {
namespace {

// A one-shot signal between the test and the pass.
class Signal {
 public:
  void Raise() {
    std::lock_guard lock(mu_);
    raised_ = true;
    cv_.notify_all();
  }
  void Await() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return raised_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};

void AwaitIdle(const DownloadRun& run) {
  while (run.Active()) std::this_thread::yield();
}

TEST(DownloadRun, ResumeAfterThePassEndedForThePauseStartsItOver) {
  DownloadRun run;
  ASSERT_TRUE(run.TryBegin());
  std::atomic<int> passes{0};
  Signal noticed, resumed;
  run.Launch([&] {
    if (++passes > 1) return;  // the pass after the resume finds nothing paused
    while (run.MayContinue()) std::this_thread::yield();
    EXPECT_TRUE(run.EndForPause()) << "still paused: the pass ends";
    noticed.Raise();
    resumed.Await();
  });
  run.Pause();
  noticed.Await();
  EXPECT_EQ(run.Resume(), DownloadRun::Resumed::CarriesOn) << "the run is still active: the resume belongs to it";
  resumed.Raise();
  AwaitIdle(run);
  EXPECT_EQ(passes.load(), 2);
}

TEST(DownloadRun, ResumeBeforeThePassEndsLetsItCarryOn) {
  DownloadRun run;
  ASSERT_TRUE(run.TryBegin());
  std::atomic<int> passes{0};
  std::atomic<bool> carriedOn{false};
  Signal stopped, resumed;
  run.Launch([&] {
    ++passes;
    while (run.MayContinue()) std::this_thread::yield();
    stopped.Raise();
    resumed.Await();
    carriedOn = !run.EndForPause();
  });
  run.Pause();
  stopped.Await();
  EXPECT_EQ(run.Resume(), DownloadRun::Resumed::CarriesOn);
  resumed.Raise();
  AwaitIdle(run);
  EXPECT_TRUE(carriedOn.load());
  EXPECT_EQ(passes.load(), 1) << "a pass that carried on is not run again";
}

TEST(DownloadRun, PauseAgainAfterTheResumeEndsTheRun) {
  DownloadRun run;
  ASSERT_TRUE(run.TryBegin());
  std::atomic<int> passes{0};
  Signal noticed, repaused;
  run.Launch([&] {
    ++passes;
    while (run.MayContinue()) std::this_thread::yield();
    EXPECT_TRUE(run.EndForPause());
    noticed.Raise();
    repaused.Await();
  });
  run.Pause();
  noticed.Await();
  run.Resume();
  run.Pause();  // the last word is a pause: the jobs stay paused
  repaused.Raise();
  AwaitIdle(run);
  EXPECT_EQ(passes.load(), 1);
  EXPECT_EQ(run.Resume(), DownloadRun::Resumed::Idle) << "idle: the caller starts a new run";
  EXPECT_TRUE(run.TryBegin());
  EXPECT_TRUE(run.MayContinue()) << "a new run starts unpaused";
  run.Abandon();
}

// A resume that finds the run unpaused (e.g. a component just failed and the pass is ending)
// gets a pass of its own, unless a pause comes after it; it is never answered by a pass that
// is already past what failed.
TEST(DownloadRun, UnpausedResumeRunsOneMorePassUnlessPausedAgain) {
  const struct {
    const char* name;
    bool pauseAfterResume;
    int passes;
  } cases[] = {
      {"resume while the pass ends", false, 2},
      {"resume then pause while the pass ends", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRun run;
    ASSERT_TRUE(run.TryBegin());
    std::atomic<int> passes{0};
    Signal ending, resumed;
    run.Launch([&] {
      if (++passes > 1) return;
      ending.Raise();  // past its last component: what failed stays failed in this pass
      resumed.Await();
    });
    ending.Await();
    EXPECT_EQ(run.Resume(), DownloadRun::Resumed::PassAgain);
    if (c.pauseAfterResume) run.Pause();
    resumed.Raise();
    AwaitIdle(run);
    EXPECT_EQ(passes.load(), c.passes);
  }
}

}  // namespace
}  // namespace mv
