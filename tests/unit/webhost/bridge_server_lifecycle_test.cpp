// The server may be told to stop at any moment: before it is bound, before it serves, while
// it starts serving. Every order must end with Serve returning.
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "webhost/bridge_server.h"
#include "webhost/event_hub.h"
#include "webhost/request_guard.h"

namespace mv::webhost {
namespace {

// The members' order matters: homeEnv takes its path from home, and both exist before SetUp builds
// the service, which therefore starts with the temporary home. On the way out the service goes
// first.
class BridgeServerLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    service = std::make_unique<DownloaderService>(std::string(manifest::BuiltinCatalogueText()));
  }

  mv::testing::TempDir home;
  mv::testing::ScopedHome homeEnv{home.path()};
  std::unique_ptr<DownloaderService> service;
};

TEST_F(BridgeServerLifecycle, StopAtEveryMomentEndsServe) {
  enum class When { BeforeBind, BeforeServe, RightAfterServeStarts };
  for (When when : {When::BeforeBind, When::BeforeServe, When::RightAfterServeStarts}) {
    // The third moment is a race between two threads, so many rounds are run to meet different
    // interleavings.
    for (int round = 0; round < 50; ++round) {
      SCOPED_TRACE(::testing::Message() << "moment " << static_cast<int>(when) << ", round " << round);
      EventHub hub;
      BridgeServer server(*service, hub, NewToken());
      if (when == When::BeforeBind) server.Stop();
      ASSERT_TRUE(server.Bind(0));
      if (when == When::BeforeServe) server.Stop();
      // Starts out as a failure, so the check at the end passes only if Serve itself returned
      // success.
      Result<void> served = Fail("not run");
      std::thread serving([&] { served = server.Serve(); });
      // The new thread may not have entered Serve yet, or may already be serving; both must end
      // well.
      if (when == When::RightAfterServeStarts) server.Stop();
      server.Stop();  // a second stop changes nothing
      // A stop that got lost would hang here. The join also makes it safe to read served, which
      // the other thread writes.
      serving.join();
      EXPECT_TRUE(served);
    }
  }
}

TEST_F(BridgeServerLifecycle, DestroyedWithoutServingOrStopping) {
  EventHub hub;
  BridgeServer server(*service, hub, NewToken());
  ASSERT_TRUE(server.Bind(0));
}

// An empty token must make Bind itself fail.
TEST_F(BridgeServerLifecycle, NoTokenNoListener) {
  EventHub hub;
  BridgeServer server(*service, hub, "");
  EXPECT_FALSE(server.Bind(0));
}

}  // namespace
}  // namespace mv::webhost
