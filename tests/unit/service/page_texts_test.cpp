// Every error the page can receive through the operation table reads as Chinese; only the
// few internal texts fixed in English may stay so.
#include <cerrno>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/service/downloader_service.h"
#include "platform/files.h"
#include "platform/safe_remove.h"
#include "support/cjk_text.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

using nlohmann::json;
using mv::testing::TempDir;
namespace fs = std::filesystem;

using mv::testing::HasCjk;

// Matches only at the start of the message, so one of these phrases further inside an English text
// does not excuse it.
bool specifiedEnglish(const std::string& s) {
  for (const char* lead : {"download http ", "md5 mismatch: ", "SHA-256 mismatch: ", "illegal path in zip: ",
                           "illegal path in tar: "})
    if (s.starts_with(lead)) return true;
  return false;
}

// One Chinese character or full-width mark is enough, so a message may still carry a path or an id
// in Latin letters. EXPECT lets the loops below go on and report every bad text in one run.
void expectChinese(const std::string& what, const std::string& message) {
  EXPECT_TRUE(HasCjk(message) || specifiedEnglish(message)) << what << ": " << message;
}

// The other tests here are worth only as much as HasCjk: if it accepted any text, they would all
// pass.
TEST(PageTexts, CjkCheckTellsChineseFromEnglish) {
  EXPECT_TRUE(HasCjk("打开 /x 失败：权限不足"));
  EXPECT_TRUE(HasCjk("a：b"));  // a full-width colon alone counts as the Chinese style
  EXPECT_FALSE(HasCjk("open /x: permission denied"));
  // Accented Latin letters take several bytes in UTF-8, so a check that took any byte outside
  // ASCII for Chinese would fail here.
  EXPECT_FALSE(HasCjk("café /ü"));
}

TEST(PageTexts, EveryOperationRefusesBadArgumentsInChinese) {
  DownloaderService svc("{}");
  expectChinese("unknown operation", svc.Call("NoSuchOperation", json::array()).error().Message());
  for (const std::string& name : svc.OperationNames()) {
    SCOPED_TRACE(name);
    // No operation takes three arguments, so this stops at the count check and nothing is opened,
    // installed or removed while the loop walks through all the names.
    auto count = svc.Call(name, json::array({nullptr, nullptr, nullptr}));
    ASSERT_FALSE(count.has_value());
    expectChinese("argument count", count.error().Message());
    // An object is refused even by operations without arguments, although it is as empty as the
    // list they expect.
    auto notArray = svc.Call(name, json::object());
    ASSERT_FALSE(notArray.has_value());
    expectChinese("arguments not an array", notArray.error().Message());
  }
  // Arguments of the wrong type, counted right, for each operation that takes arguments.
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"LoadManifestFromFile", json::array({42})},
           {"SetInstallRoot", json::array({true})},
           {"ValidateInstallRoot", json::array({1.5})},
           {"SetConvertDownloadsToZip", json::array({"yes"})},
           {"PreviewInstallPaths", json::array({"/r", "not a list"})},
           {"PreviewInstallPaths", json::array({"/r", json::array({"a", 1})})},
           {"StartDownloads", json::array({json::object()})},
           {"InstallComponent", json::array({nullptr})},
           {"OpenFolder", json::array({7})},
       }) {
    SCOPED_TRACE(name + " " + args.dump());
    // The refusal must come from decoding the argument. Null passes for an empty list in
    // ArgStrings, but InstallComponent takes a single string and has to refuse it.
    auto r = svc.Call(name, args);
    ASSERT_FALSE(r.has_value());
    expectChinese("argument type", r.error().Message());
  }
}

TEST(PageTexts, FailuresOfTheServiceReadAsChinese) {
  TempDir t;
  // A plain file that the case "file/root" uses as a parent: no folder can be made below it.
  std::ofstream(t / "file") << "x";
  DownloaderService svc("{}");
  // This path is only named and never created, so opening, revealing or loading it has to fail.
  const std::string missing = t / "missing.json";
  struct Case {
    const char* name;
    const char* op;
    json args;
  } cases[] = {
      {"missing catalogue file", "LoadManifestFromFile", json::array({missing})},
      {"catalogue file is a folder", "LoadManifestFromFile", json::array({t.path()})},
      {"root with a blank", "SetInstallRoot", json::array({t / "my tools"})},
      {"root with Chinese", "SetInstallRoot", json::array({t / "安装"})},
      {"root below a plain file", "SetInstallRoot", json::array({t / "file/root"})},
      {"empty root", "SetInstallRoot", json::array({""})},
      {"unknown component", "InstallComponent", json::array({"no_such_component"})},
      {"unknown component to open", "OpenComponentProgram", json::array({"no_such_component"})},
      {"unknown component folder", "OpenComponentFolder", json::array({"no_such_component"})},
      {"unknown product to upgrade", "UpgradeProduct", json::array({"no_such_component"})},
      {"unknown product to remove", "UninstallProduct", json::array({"no_such_component"})},
      {"missing folder to open", "OpenFolder", json::array({missing})},
      {"missing path to reveal", "RevealPath", json::array({missing})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = svc.Call(c.op, c.args);
    if (r.has_value()) continue;  // some operations answer an unknown id with an empty result
    expectChinese(c.name, r.error().Message());
  }
  // A bad root is not a failed call here, unlike in SetInstallRoot: the operation succeeds and its
  // verdict carries the refusal in the message field.
  auto verdict = svc.Call("ValidateInstallRoot", json::array({t / "my tools"}));
  ASSERT_TRUE(verdict.has_value());
  expectChinese("root verdict", (*verdict)["message"].get<std::string>());
#ifdef _WIN32
  const std::string example = "D:\\Morvelant";
#else
  const std::string example = "~/Morvelant";
#endif
  EXPECT_NE((*verdict)["message"].get<std::string>().find(example), std::string::npos)
      << "the example root has this system's form";
}

// One condition, one wording: every operation that looks a component up names a missing one alike.
TEST(PageTexts, AnUnknownComponentHasOneWording) {
  TempDir t;
  // The catalogue is well formed but lists no component, so any id looked up in it is missing.
  std::ofstream(t / "manifest.json") << R"({"manifest_version":1,"components":[],"suites":[]})";
  fs::create_directories(t / "root");
  DownloaderService svc("{}");
  ASSERT_TRUE(svc.Call("LoadManifestFromFile", json::array({t / "manifest.json"})));
  // With a catalogue loaded and a root set, the unknown id is what the three operations are left
  // to complain about.
  ASSERT_TRUE(svc.Call("SetInstallRoot", json::array({t / "root"})));
  for (const char* op : {"InstallComponent", "UpgradeProduct", "UninstallProduct"}) {
    SCOPED_TRACE(op);
    auto r = svc.Call(op, json::array({"no_such_component"}));
    ASSERT_FALSE(r.has_value());
    // The whole text is compared, so a difference in punctuation between two operations fails,
    // which a check for Chinese alone would not notice.
    EXPECT_EQ(r.error().Message(), "未找到组件：no_such_component");
  }
}

TEST(PageTexts, RemovalRefusalsAndSystemErrorsReadAsChinese) {
  TempDir t;
  fs::create_directories(t / "root");
  fs::create_directories(t / "elsewhere/inner");
#ifndef _WIN32  // std::filesystem cannot make links with MinGW
  // The link lies inside the root but leads to a folder outside it.
  fs::create_symlink(t / "elsewhere", t / "root/link");
#endif
  // The first path steps out of the root directly. In the second, "a/.." returns to the root and
  // the last ".." climbs above it. The empty one names the root itself.
  for (const char* relative : {"../elsewhere", "a/../..", ""}) {
    SCOPED_TRACE(relative);
    auto r = platform::RemoveTreeBeneath(t / "root", relative);
    ASSERT_FALSE(r.has_value());
    expectChinese("path refusal", r.error().Message());
  }
#ifndef _WIN32
  // Read as text, link/inner stays below the root; only following the link shows that it ends in
  // elsewhere/inner.
  auto throughLink = platform::RemoveTreeBeneath(t / "root", "link/inner");
  ASSERT_FALSE(throughLink.has_value());
  expectChinese("link refusal", throughLink.error().Message());
  // A refusal has to come before anything is deleted, so the folder behind the link must still be
  // there.
  EXPECT_TRUE(fs::exists(t / "elsewhere/inner"));
#endif

#ifdef EDQUOT
  const int quota = EDQUOT;
#else
  const int quota = ENOSPC;  // Windows has no disk quota error number
#endif
  // The list ends with 0, which is no error number, because a failure reported without a reason
  // still needs a Chinese text.
  for (int err : {EACCES, EPERM, ENOSPC, quota, ENOENT, EROFS, EEXIST, ENOTDIR, ENOTEMPTY, EIO, EPROTO, 0}) {
    SCOPED_TRACE(err);
    expectChinese("os error", platform::OsError("write", "/x", err).Message());
  }
  // Pins the whole sentence: the verb "write" is translated, the path is kept as given and the
  // reason comes last.
  EXPECT_EQ(platform::OsError("write", "/data/pkg.zip.part", ENOSPC).Message(),
            "写入 /data/pkg.zip.part 失败：磁盘空间不足");
}

}  // namespace
}  // namespace mv
