// Hostile packages through the service, as a catalogue serves them: InstallComponent after
// the download, and UpgradeProduct, which downloads and installs in its run. Each is refused
// with its reason in Chinese, the install already in place stays as it was, the job does not
// stay "installing", and conversion to zip leaves no scratch folder behind.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "integration/pipeline/pipeline_loopback.h"
#include "support/bomb_maker.h"
#include "support/scoped_env.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
constexpr uint64_t MiB = 1024 * 1024;

struct Case {
  const char* id;
  const char* file;
  const char* message;  // a part of the refusal
};
const Case kCases[] = {
    {"sparse", "sparse.tar.zst", "疑似压缩炸弹"},
    {"zeros", "zeros.tar.zst", "疑似压缩炸弹"},
    {"bzip2_liar", "bzip2_liar.zip", "的数据超过其声明的大小 1024 字节"},
    {"zip64_max", "zip64_max.zip", "声明的大小 18446744073709551615 字节不合理"},
#ifndef _WIN32
    // Refused at its 65,537th entry, after 65,536 files: many minutes under Wine, where the
    // archive tests cover the entry cap with a zip instead.
    {"entries", "entries.tar.xz", "安装包条目超过 65536 个"},
#endif
};

std::set<std::string> TreeOf(const std::string& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).generic_string();
    if (rel != ".mv_installed_version") out.insert(rel);  // the install's own record
  }
  return out;
}

class HostilePackageTest : public LoopbackPipelineTest {
 protected:
  static void SetUpTestSuite() {
    made_ = new TempDir;
    ASSERT_TRUE(WriteSparseTarZst(*made_ / "sparse.tar.zst", "sparse.img", 1600 * MiB));
    ASSERT_TRUE(WriteZerosTarZst(*made_ / "zeros.tar.zst", "zeros.bin", 1024 * MiB));
    ASSERT_TRUE(WriteUnderstatedBzip2Zip(*made_ / "bzip2_liar.zip", 8 * MiB, 1024));
    ASSERT_TRUE(WriteZip64Declaring(*made_ / "zip64_max.zip", UINT64_MAX));
    ASSERT_TRUE(WriteManyEmptyEntries(*made_ / "entries.tar.xz", 100000));
  }
  static void TearDownTestSuite() { delete made_; }

  void SetUp() override {
    LoopbackPipelineTest::SetUp();
    fs::create_directories(systemTemp);
    nlohmann::json entries = nlohmann::json::array();
    for (const Case& c : kCases) {
      fs::copy_file(*made_ / c.file, serveDir + "/" + c.file);
      entries.push_back(Entry(c.id, c.file, std::string("Tools/") + c.id));
      // An install already in place, with a file named as an entry of the flood.
      WriteFile(Target(c) + "/keep.txt", "old");
      WriteFile(Target(c) + "/7", "seven");
    }
    LoadCatalogue(entries);
  }

  std::string Target(const Case& c) { return root + "/Tools/" + c.id; }
  void ExpectUntouched(const Case& c) {
    EXPECT_EQ(TreeOf(Target(c)), (std::set<std::string>{"7", "keep.txt"}));
    EXPECT_EQ(ReadFile(Target(c) + "/keep.txt"), "old");
    EXPECT_EQ(ReadFile(Target(c) + "/7"), "seven");
    EXPECT_TRUE(TreeOf(systemTemp).empty()) << "conversion leaves its scratch folder";
  }

  static TempDir* made_;
  const std::string systemTemp = tmp / "systmp";
  ScopedEnv tmpdir{"TMPDIR", systemTemp.c_str()};
};
TempDir* HostilePackageTest::made_ = nullptr;

TEST_F(HostilePackageTest, InstallComponentRefusesEachAndKeepsTheInstall) {
  std::vector<std::string> ids;
  for (const Case& c : kCases) ids.push_back(c.id);
  ASSERT_TRUE(svc->StartDownloads(ids));
  ASSERT_TRUE(WaitIdle());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(Job(c.id).Status, JobStatus::Done) << Job(c.id).Message;
    auto r = svc->Call("InstallComponent", nlohmann::json::array({c.id}));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find(c.message), std::string::npos) << r.error().Message();
    EXPECT_NE(Job(c.id).Status, JobStatus::Installing);
    ExpectUntouched(c);
  }
}

TEST_F(HostilePackageTest, UpgradeProductRefusesEachAndKeepsTheInstall) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    auto r = svc->Call("UpgradeProduct", nlohmann::json::array({c.id}));
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_TRUE(WaitIdle());
    const JobState job = Job(c.id);
    EXPECT_EQ(job.Status, JobStatus::Error);
    EXPECT_NE(job.Message.find(c.message), std::string::npos) << job.Message;
    ExpectUntouched(c);
  }
}

// With conversion on, the tar packages are unpacked in the system's temporary folder first:
// refused there, with nothing left in it and no zip in the cache.
TEST_F(HostilePackageTest, ConversionRefusesTheTarBombs) {
  ASSERT_TRUE(svc->Call("SetConvertDownloadsToZip", nlohmann::json::array({true})));
  std::vector<std::string> ids;
  for (const Case& c : kCases)
    if (std::string(c.file).find(".tar.") != std::string::npos) ids.push_back(c.id);
  ASSERT_TRUE(svc->StartDownloads(ids));
  ASSERT_TRUE(WaitIdle());
  for (const Case& c : kCases) {
    if (std::string(c.file).find(".tar.") == std::string::npos) continue;
    SCOPED_TRACE(c.id);
    const JobState job = Job(c.id);
    EXPECT_EQ(job.Status, JobStatus::Error);
    EXPECT_TRUE(job.Message.starts_with("转换为 zip 失败：解压失败: ")) << job.Message;
    EXPECT_NE(job.Message.find(c.message), std::string::npos) << job.Message;
    EXPECT_FALSE(fs::exists(CachePath(std::string(c.id) + "-2.0.1.zip")));
    ExpectUntouched(c);
  }
}

}  // namespace
}  // namespace mv::testing
