// Packages taken from an offline layout: the file name an address gives, and which files in
// the packages folder are taken, passed over or refused.
#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "core/download/layout_package.h"
#include "temp_dir.h"

namespace mv::layoutpackage {
namespace {

namespace fs = std::filesystem;
using testing_fetch::readAll;
using testing_fetch::TempDir;
using testing_fetch::writeAll;

// The name is what follows the last slash of the path, once query and fragment are cut off: the
// slash in ?sig=a/b.zip does not count, which leaves tool.zip. Names that could lead out of a
// folder give nothing, since on Windows a backslash separates folders and c: names a drive.
TEST(LayoutFileName, IsTheLastElementOfTheAddressPath) {
  struct Case {
    const char* url;
    std::optional<std::string> name;
  } cases[] = {
      {"https://dl.example.com/tools/idea-2.0.tar.zst", "idea-2.0.tar.zst"},
      {"https://dl.example.com/get/tool.zip?sig=a/b.zip#part", "tool.zip"},
      {"http://127.0.0.1:8080/a%20b.zip", "a%20b.zip"},  // as written: no decoding
      {"https://dl.example.com", std::nullopt},
      {"https://dl.example.com/", std::nullopt},
      {"https://dl.example.com/tools/", std::nullopt},
      {"https://dl.example.com/..", std::nullopt},
      {"https://dl.example.com/a\\..\\b.zip", std::nullopt},
      {"https://dl.example.com/c:evil.zip", std::nullopt},
      {"https://dl.example.com/new\nline.zip", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(FileNameFromURL(c.url), c.name);
  }
}

// Both digests and the expectedSize of 13 belong to the text SetUp writes; changing that text
// means changing all three.
constexpr const char* kMD5 = "92b5ee36dd2ec180e12bf3344f9cf676";  // of "package bytes"
constexpr const char* kSHA256 = "2e547448dcd0f2fcd9dbc386d33f1553369883451898177559bcf3e3b1083d16";

// Starts from a packages folder whose tool.zip fits the request in name, size and both digests, so
// a test need only state what differs.
class TakeFromLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(packages);
    writeAll(packages / "tool.zip", "package bytes");
  }
  // The file name in the address, tool.zip, selects the package; dest is named tool-1.zip, so a
  // lookup by the destination's name would find nothing. The cache folder is not created here,
  // which leaves that to TakeFromLayout.
  fetch::PackageRequest Request() {
    return {.url = "https://dl.example.com/x/tool.zip?v=1",
            .dest = (tmp.path() / "cache" / "tool-1.zip").string(),
            .expectedSize = 13,
            .expectedMD5 = kMD5,
            .expectedSHA256 = kSHA256,
            .componentID = "tool"};
  }
  // Reports are appended to the fixture's list and not cleared between calls. Without a
  // canContinue argument an empty function is passed on.
  Result<Taken> Take(const fetch::PackageRequest& request, fetch::ContinueFunc canContinue = {}) {
    return TakeFromLayout(packages.string(), request,
                          [&](const fetch::Progress& p) { reports.push_back(p); }, canContinue);
  }

  // Must stay declared before packages, whose initializer uses its path.
  TempDir tmp;
  fs::path packages = tmp.path() / "usb" / "packages";
  std::vector<fetch::Progress> reports;
};

TEST_F(TakeFromLayoutTest, AMatchingPackageIsCopiedAndEveryReportSaysWhereFrom) {
  auto taken = Take(Request());
  ASSERT_TRUE(taken) << taken.error().Message();
  EXPECT_EQ(*taken, Taken::Copied);
  EXPECT_EQ(readAll(Request().dest), "package bytes");
  ASSERT_FALSE(reports.empty());
  for (const auto& r : reports) EXPECT_EQ(r.message, kTakenMessage);
  EXPECT_EQ(reports.back().status, JobStatus::Done);
  EXPECT_EQ(reports.back().received, 13);
}

// NotThere is a successful result, not an error: the caller can tell "fetch it instead" from a
// package that was found and refused.
TEST_F(TakeFromLayoutTest, WhatIsNotThereIsLeftToTheNetwork) {
  struct Case {
    const char* name;
    std::function<void(fetch::PackageRequest&, const fs::path&)> prepare;
  } cases[] = {
      {"no digest", [](auto& r, auto&) { r.expectedMD5 = r.expectedSHA256 = ""; }},
      {"another file name", [](auto& r, auto&) { r.url = "https://dl.example.com/other.zip"; }},
      {"no file name", [](auto& r, auto&) { r.url = "https://dl.example.com/"; }},
      {"no packages folder", [](auto&, const fs::path& p) { fs::remove_all(p); }},
#ifndef _WIN32
      {"a link to the package",
       [](auto&, const fs::path& p) {
         // The link leads to the right bytes under a relative target in the same folder, so it is
         // passed over for being a link and not for its content.
         fs::rename(p / "tool.zip", p / "real.zip");
         fs::create_symlink("real.zip", p / "tool.zip");
       }},
#endif
      {"a folder of that name",
       [](auto&, const fs::path& p) {
         fs::remove(p / "tool.zip");
         fs::create_directory(p / "tool.zip");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases remove or replace tool.zip, so each one starts from a rebuilt folder; the
    // framework itself calls SetUp only once per test.
    fs::remove_all(packages);
    SetUp();
    auto request = Request();
    c.prepare(request, packages);
    auto taken = Take(request);
    ASSERT_TRUE(taken) << taken.error().Message();
    EXPECT_EQ(*taken, Taken::NotThere);
    EXPECT_FALSE(fs::exists(request.dest)) << "nothing written";
  }
}

// An empty digest is not checked, so the first two cases each rest on a single digest. "package
// bytez" keeps the length of 13 and gets past the size check; "package bytes!" has 14 bytes and is
// reported for its size, although its digests differ as well. One right digest does not make up
// for a wrong one.
TEST_F(TakeFromLayoutTest, AChangedPackageIsRefusedAndItsCopyRemoved) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string md5, sha256;
    const char* why;
  } cases[] = {
      {"one byte changed, MD5 checked", "package bytez", kMD5, "", "的校验值与清单不符"},
      {"one byte changed, SHA-256 checked", "package bytez", "", kSHA256, "的校验值与清单不符"},
      {"MD5 right, SHA-256 wrong", "package bytes", kMD5, std::string(64, 'a'), "的校验值与清单不符"},
      {"longer", "package bytes!", kMD5, kSHA256, "的大小与清单不符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(packages / "tool.zip", c.bytes);
    auto request = Request();
    request.expectedMD5 = c.md5;
    request.expectedSHA256 = c.sha256;
    auto taken = Take(request);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().Code(), ErrorCode::Checksum);
    EXPECT_EQ(taken.error().Message(),
              std::string("离线目录中的安装包 tool.zip ") + c.why + "，已拒绝使用：请删除它或重新生成离线目录");
    EXPECT_FALSE(fs::exists(request.dest));
  }
}

// The error is the one a paused download gives, so callers can handle both alike. Unlike a partial
// download kept for resuming, the unfinished copy is not left at dest.
TEST_F(TakeFromLayoutTest, APauseDuringTheCopyRemovesItAsAFetchPause) {
  auto taken = Take(Request(), [] { return false; });
  ASSERT_FALSE(taken);
  EXPECT_TRUE(fetch::IsPausedError(taken.error()));
  EXPECT_FALSE(fs::exists(Request().dest));
}

}  // namespace
}  // namespace mv::layoutpackage
