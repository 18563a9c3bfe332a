// The named mutex guard: one owner per session namespace, show requests over the named event.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/single_instance.h"

namespace {

using namespace std::chrono_literals;

// Several guards in one process play the first and later instances of the program. Tests that
// acquire or signal use a name built from process id and tick count, so that they do not meet the
// mutex or event of another run. TryAcquire gives a release function and whether the name was won;
// SignalExisting then reaches the owner, whose callback is set by WatchShowRequests.
std::string uniqueEndpoint() { return "test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()); }

// Polls every 10 ms for about two seconds, and asks once more at the end so that a change during
// the last sleep still counts.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); i++) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(NamedMutexGuard, NamesLiveInTheSessionNamespace) {
  EXPECT_EQ(mv::singleinst::Guard(mv::singleinst::DefaultEndpointDir()).SocketPath(),
            "Local\\Morvelant_DownloaderDev_SingleInstance");
  EXPECT_TRUE(mv::singleinst::Guard("x").SocketPath().starts_with("Local\\"));
}

TEST(NamedMutexGuard, SecondGuardIsRefusedAndItsRequestShowsTheFirst) {
  const std::string endpoint = uniqueEndpoint();
  mv::singleinst::Guard first(endpoint);
  auto [release, acquired] = first.TryAcquire();
  ASSERT_TRUE(acquired);
  std::atomic<int> shown{0};
  first.WatchShowRequests([&] { shown++; });

  mv::singleinst::Guard second(endpoint);
  auto [releaseSecond, acquiredSecond] = second.TryAcquire();
  EXPECT_FALSE(acquiredSecond);
  second.SignalExisting();
  EXPECT_TRUE(waitFor([&] { return shown.load() == 1; }));

  // The object first lives on to the end of the test, so it is this call and not a destructor that
  // frees the name.
  release();
  mv::singleinst::Guard third(endpoint);
  auto [releaseThird, acquiredThird] = third.TryAcquire();
  EXPECT_TRUE(acquiredThird) << "the released name must be free again";
  releaseThird();
}

TEST(NamedMutexGuard, RequestBeforeRegistrationIsServedOnceAtRegistration) {
  const std::string endpoint = uniqueEndpoint();
  mv::singleinst::Guard first(endpoint);
  auto [release, acquired] = first.TryAcquire();
  ASSERT_TRUE(acquired);
  mv::singleinst::Guard other(endpoint);
  other.SignalExisting();
  other.SignalExisting();
  // Waits for one request, not two, because a Windows event does not count: two quick signals can
  // merge. The pause after it lets a separate second one arrive before registration.
  ASSERT_TRUE(waitFor([&] { return first.RequestsReceived() >= 1; }));
  std::this_thread::sleep_for(50ms);
  int shown = 0;
  // The waiting request is served inside this call, since shown is read right after it without a
  // wait, and both signals together give one callback.
  first.WatchShowRequests([&] { shown++; });
  EXPECT_EQ(shown, 1);
  release();
}

TEST(NamedMutexGuard, SignalWithoutOwnerIsSilent) {
  mv::singleinst::Guard lonely(uniqueEndpoint());
  lonely.SignalExisting();
  SUCCEED();
}

}  // namespace
