// A download run whose packages would not fit on the install root's file system is refused
// before any job starts.
#include <gtest/gtest.h>

#include "support/service_internals.h"
#include "integration/pipeline/pipeline_loopback.h"
#ifndef _WIN32
#include "support/small_fs.h"
#endif

namespace mv::testing {
namespace {

constexpr int64_t MiB = 1024 * 1024;

class SpacePlanTest : public LoopbackPipelineTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "a file system of a chosen size is a small tmpfs, which only Unix has";
#else
    LoopbackPipelineTest::SetUp();
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    root = disk / "root";
    NewService();
#endif
  }
#ifndef _WIN32
  // Size of the tmpfs: the margin of 64 MiB plus room for one 30 MiB package but not for
  // its two conversion copies as well.
  SmallFs disk{"100m"};
#endif
};

TEST_F(SpacePlanTest, ARunThatWouldNotFitIsRefusedAndOneThatFitsStarts) {
  const std::string pkg = MakePackage("tool", ".tar.zst", {{"tool.txt", "tool"}});
  nlohmann::json entry = Entry("tool", pkg, "tools/tool");
  entry["size"] = 30 * MiB;
  LoadCatalogue(nlohmann::json::array({entry}));

  svc->SetConvertDownloadsToZip(true);
  auto refused = svc->StartDownloads({"tool"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "磁盘空间不足：本次下载需要 154 MB，可用 100 MB");
  EXPECT_TRUE(svc->GetJobStates().empty());
  EXPECT_FALSE(mv::testing::QueueOf(*svc).Active());

  svc->SetConvertDownloadsToZip(false);
  auto started = svc->StartDownloads({"tool"});
  ASSERT_TRUE(started) << started.error().Message();
  EXPECT_TRUE(WaitIdle());
}

}  // namespace
}  // namespace mv::testing
