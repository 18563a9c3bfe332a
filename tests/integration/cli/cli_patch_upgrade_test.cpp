// The command line's upgrade of an unpacked product through a content patch made by MakePatch,
// served on loopback: each case ends with the tree a full install of the new version gives and
// with its stamp, whether the patch was used or the full package took over.
#include <filesystem>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/patch/patch.h"
#include "integration/cli/cli_process.h"
#include "integration/pipeline/pipeline_loopback.h"
#include "support/archive_maker.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;
using testsupport::Fault;
using testsupport::ServedRequest;

constexpr const char* kId = "jdk_kit";
constexpr const char* kTarget = "Tools/JDK";

struct Source {
  std::string content;
  int mode = 0644;
};
using Files = std::map<std::string, Source>;

// Every entry below dir (files with content and permission bits, folders as such), the stamp
// aside: the tree a user sees.
std::map<std::string, std::string> TreeOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    if (rel == ".mv_installed_version") continue;
    if (e.is_directory()) {
      out[rel] = "<dir>";
    } else {
      const auto perms = static_cast<unsigned>(fs::status(e.path()).permissions()) & 0777u;
      const std::string content = ReadFile(e.path().string());
      out[rel] = fmt::format("{:o} {} bytes #{:x}", perms, content.size(), std::hash<std::string>{}(content));
    }
  }
  return out;
}

class CliPatchUpgradeTest : public LoopbackPipelineTest {
 public:
  // The cases' preparations reach the served folder, the server and the root.
  using LoopbackPipelineTest::root;
  using LoopbackPipelineTest::server;
  using LoopbackPipelineTest::serveDir;

  void SetUp() override {
    LoopbackPipelineTest::SetUp();
    // Incompressible content big enough that a delta is worth it, and a new file that zstd
    // keeps as it is (raw blocks): its bytes can be found in the patch.
    const std::string big = RandomBytes(200000, 1);
    std::string bigChanged = big;
    bigChanged.replace(1000, 5, "CHANG");
    oldFiles = {{"bin/java", {big, 0755}},        {"lib/unchanged.txt", {"same in both", 0644}},
                {"lib/removed.txt", {"gone", 0644}}, {"conf/mode.sh", {"echo", 0644}},
                {"empty.txt", {"", 0644}},        {"lib/dropped.bin", {RandomBytes(3000, 4), 0644}}};
    newFiles = {{"bin/java", {bigChanged, 0755}},      {"lib/unchanged.txt", {"same in both", 0644}},
                {"lib/moved.txt", {"gone", 0644}},       {"conf/mode.sh", {"echo", 0755}},
                {"empty.txt", {"", 0644}},               {"lib/added.bin", {RandomBytes(50000, 2), 0644}}};
    MakeZip("v1.zip", oldFiles);
    MakeZip("v2.zip", newFiles);
    MakePatchFile("v1.zip", "v2.zip", "1.0", "2.0", "p-1.0.mvpatch");

    // The references: a full install of the new version in a root of its own, and the full
    // package's upgrade over the old version (which unpacks over the old files and so keeps
    // those the new version dropped).
    ServeVersion("2.0", "v2.zip", json::array());
    const std::string freshRoot = tmp / "ref-fresh";
    ASSERT_EQ(CliAt(freshRoot, {"install", kId}).status, 0);
    fresh = TreeOf(freshRoot + "/" + kTarget);
    ASSERT_TRUE(fresh.contains("lib/added.bin"));
    const std::string overRoot = tmp / "ref-over";
    ServeVersion("1.0", "v1.zip", json::array());
    ASSERT_EQ(CliAt(overRoot, {"install", kId}).status, 0);
    ServeVersion("2.0", "v2.zip", json::array());
    ASSERT_EQ(CliAt(overRoot, {"upgrade", kId}).status, 0);
    byPackage = TreeOf(overRoot + "/" + kTarget);
  }

  void MakeZip(const std::string& name, const Files& files) {
    std::vector<ArchiveEntry> entries;
    for (const auto& [rel, f] : files) entries.push_back(FileEntry(rel, f.content, f.mode));
    ASSERT_TRUE(WriteZip(serveDir + "/" + name, entries));
  }
  void MakePatchFile(const std::string& oldZip, const std::string& newZip, const std::string& from,
                     const std::string& to, const std::string& out) {
    auto made = patch::MakePatch(serveDir + "/" + oldZip, serveDir + "/" + newZip, serveDir + "/" + out,
                                 {.fromVersion = from, .toVersion = to});
    ASSERT_TRUE(made) << made.error().Chain();
  }
  json PatchEntry(const std::string& from, const std::string& file) {
    const std::string path = serveDir + "/" + file;
    return {{"from", from},
            {"url", server->URL(file)},
            {"size", static_cast<int64_t>(fs::file_size(path))},
            {"sha256", SHA256Of(path)}};
  }
  void ServeVersion(const std::string& version, const std::string& zip, const json& patches) {
    json entry = Entry(kId, zip, kTarget);
    entry["version"] = version;
    if (!patches.empty()) entry["patches"] = patches;
    json m = {{"manifest_version", 1}, {"components", {entry}}, {"suites", json::array()}};
    WriteFile(serveDir + "/manifest.json", m.dump());
  }
  CliRun CliAt(const std::string& at, std::vector<std::string> args) {
    args.insert(args.end(), {"--root", at, "--catalog", server->URL("manifest.json")});
    return CliProcess(tmp, args).Wait();
  }
  int64_t Fetched(const std::string& file) {
    int64_t n = 0;
    for (const ServedRequest& r : server->Requests())
      if (r.path == file) ++n;
    return n;
  }

  Files oldFiles, newFiles;
  std::map<std::string, std::string> fresh, byPackage;
};

// What a case does to the installed product and the served patches before the upgrade.
struct Ground {
  CliPatchUpgradeTest& t;
  std::string product;  // the installed product folder
  json patches;         // served with the new version
};

TEST_F(CliPatchUpgradeTest, UpgradeEndsWithTheNewTreeAndStampByPatchOrByTheFullPackage) {
  struct Case {
    const char* name;
    std::function<void(Ground&)> prepare;
    bool patchFetched;  // the stamp named a version the catalogue has a usable patch for
    bool patchUsed;
    std::string patchFile = "p-1.0.mvpatch";
    std::string logged = "";  // a further text the log holds afterwards
    std::string resumedAt = "";  // the Range of the request that went on with the patch
    std::string command = "upgrade";
  } cases[] = {
      {"a good patch", [](Ground&) {}, true, true},
      {"a good patch, installing again", [](Ground&) {}, true, true, "p-1.0.mvpatch", "saved", "", "install"},
      {"an installed file changed by the user",
       [](Ground& g) { WriteFile(g.product + "/bin/java", "edited by the user", 0755); }, true, false,
       "p-1.0.mvpatch", "bin/java"},
      {"the patch's download cut off and resumed",
       [](Ground& g) { g.t.server->AddFault("p-1.0.mvpatch", {.kind = Fault::ResetAfter, .bytes = 3000}); }, true,
       true, "p-1.0.mvpatch", "saved", "bytes=3000-"},
      {"a patch that makes a wrong file",
       [](Ground& g) {
         // Flip one byte of the new file, which the patch holds as it is: the vendor published
         // a bad patch, with the digest of its bad bytes.
         const std::string path = g.t.serveDir + "/p-bad.mvpatch";
         std::string bytes = ReadFile(g.t.serveDir + "/p-1.0.mvpatch");
         const std::string& added = g.t.newFiles.at("lib/added.bin").content;
         const size_t at = bytes.find(added.substr(20000, 64));
         ASSERT_NE(at, std::string::npos) << "the new file is not stored as it is";
         bytes[at + 10] = static_cast<char>(bytes[at + 10] ^ 0x5a);
         WriteFile(path, bytes);
         g.patches = json::array({g.t.PatchEntry("1.0", "p-bad.mvpatch")});
       },
       true, false, "p-bad.mvpatch", "patch not applied"},
      // Only its digest ties a patch to the catalogue: without it the patch could make any tree.
      {"a patch without a sha256",
       [](Ground& g) {
         json entry = g.t.PatchEntry("1.0", "p-1.0.mvpatch");
         entry.erase("sha256");
         g.patches = json::array({entry});
       },
       false, false, "p-1.0.mvpatch", "no sha256"},
      // Zeros after the tar's end change nothing it holds, only its size.
      {"a patch as large as the full package",
       [](Ground& g) {
         std::string bytes = ReadFile(g.t.serveDir + "/p-1.0.mvpatch");
         bytes.resize(fs::file_size(g.t.serveDir + "/v2.zip"), '\0');
         WriteFile(g.t.serveDir + "/p-big.mvpatch", bytes);
         g.patches = json::array({g.t.PatchEntry("1.0", "p-big.mvpatch")});
       },
       false, false, "p-big.mvpatch", "not below the package's"},
      {"several from versions: the installed one is chosen",
       [](Ground& g) {
         g.t.MakeZip("v0.zip", {{"bin/java", {"ancient", 0755}}});
         g.t.MakePatchFile("v0.zip", "v2.zip", "0.9", "2.0", "p-0.9.mvpatch");
         g.patches = json::array({g.t.PatchEntry("0.9", "p-0.9.mvpatch"), g.t.PatchEntry("1.0", "p-1.0.mvpatch")});
       },
       true, true},
      {"a kill left the scratch tree beside the product",
       [](Ground& g) { WriteFile(g.t.root + "/Tools/.JDK.mvpatch-new/bin/java", "half"); }, true, true},
      {"a kill left the old tree renamed aside and nothing in place",
       [](Ground& g) {
         fs::remove(g.product + "/.mv_installed_version");
         fs::rename(g.product, g.t.root + "/Tools/.JDK.mvpatch-old");
         WriteFile(g.t.root + "/Tools/.JDK.mvpatch-new/bin/java", "whole new tree");
       },
       false, false},
      {"a kill left the new tree in place without its stamp and the old one aside",
       [](Ground& g) {
         fs::copy(g.product, g.t.root + "/Tools/.JDK.mvpatch-old", fs::copy_options::recursive);
         fs::remove(g.product + "/.mv_installed_version");
         WriteFile(g.product + "/lib/added.bin", "new");
       },
       false, false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root = tmp / ("root-" + std::to_string(++serial));
    server->ClearFaults();
    ServeVersion("1.0", "v1.zip", json::array());
    ASSERT_EQ(CliAt(root, {"install", kId}).status, 0);
    Ground g{*this, root + "/" + kTarget, json::array({PatchEntry("1.0", "p-1.0.mvpatch")})};
    c.prepare(g);
    if (HasFatalFailure()) return;
    ServeVersion("2.0", "v2.zip", g.patches);
    const int64_t packageBefore = Fetched("v2.zip"), patchBefore = Fetched(c.patchFile);

    CliRun upgrade = CliAt(root, {c.command, kId, "--json"});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err << upgrade.out;
    EXPECT_EQ(upgrade.Json()["jobs"][0]["status"], "installed") << upgrade.out;
    EXPECT_EQ(TreeOf(g.product), c.patchUsed ? fresh : byPackage);
    EXPECT_EQ(ReadFile(g.product + "/.mv_installed_version"), "2.0\n");
    EXPECT_FALSE(fs::exists(root + "/Tools/.JDK.mvpatch-new"));
    EXPECT_FALSE(fs::exists(root + "/Tools/.JDK.mvpatch-old"));
    EXPECT_EQ(Fetched("v2.zip") > packageBefore, !c.patchUsed);
    EXPECT_EQ(Fetched(c.patchFile) > patchBefore, c.patchFetched);
    EXPECT_EQ(Fetched("p-0.9.mvpatch"), 0);
    // The cache holds no patch afterwards, and no new package after a patch upgrade: a
    // reinstall downloads it.
    const std::string cache = root + "/Downloader/cache";
    for (const auto& e : fs::directory_iterator(cache)) EXPECT_NE(e.path().extension(), ".mvpatch") << e.path();
    EXPECT_EQ(fs::exists(cache + "/jdk_kit-2.0.zip"), !c.patchUsed);
    std::string log;
    for (const auto& e : fs::directory_iterator(root + "/Downloader/logs")) log += ReadFile(e.path().string());
    if (c.patchUsed) EXPECT_THAT(log, HasSubstr("saved"));
    else if (c.patchFetched) EXPECT_THAT(log, HasSubstr("downloading the full package"));
    EXPECT_THAT(log, HasSubstr(c.logged));
    if (!c.resumedAt.empty()) {
      bool resumed = false;
      for (const ServedRequest& r : server->Requests()) resumed |= r.path == c.patchFile && r.range == c.resumedAt;
      EXPECT_TRUE(resumed) << "the cut-off patch download started over";
    }
  }
}

// What the user (or a program, or the consoles' one-setup cache) put in the product folder
// survives an upgrade by patch as it survives one by the full package, which unpacks over it.
// A file of the user's at a path where the new version brings its own is kept beside it.
TEST_F(CliPatchUpgradeTest, WhatTheUserKeptInTheProductFolderSurvivesThePatch) {
  const std::map<std::string, std::string> kept = {
      {"my-notes.txt", "notes"},
      {"cache/onesetup.bin", RandomBytes(70000, 3)},
      {"cache/deeper/part.bin", "part"},
      {"bin/user-tool", "#!/bin/sh"},  // in a folder the package has too
      {"lib/added.bin", "the user's own, older than the new version's"},
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& product)> more;
    bool patchUsed;
  };
  std::vector<Case> cases = {{"plain files and folders", [](const std::string&) {}, true}};
#ifndef _WIN32
  // A link cannot be carried as it is: the full package, which leaves it alone, takes over.
  cases.push_back({"a link among them",
                   [](const std::string& product) { fs::create_symlink("my-notes.txt", product + "/notes-link"); },
                   false});
#endif
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root = tmp / ("root-kept-" + std::to_string(++serial));
    ServeVersion("1.0", "v1.zip", json::array());
    ASSERT_EQ(CliAt(root, {"install", kId}).status, 0);
    const std::string product = root + "/" + kTarget;
    for (const auto& [rel, content] : kept) WriteFile(product + "/" + rel, content);
    fs::create_directories(product + "/cache/empty");
    c.more(product);
    ServeVersion("2.0", "v2.zip", json::array({PatchEntry("1.0", "p-1.0.mvpatch")}));
    const int64_t packageBefore = Fetched("v2.zip");

    CliRun upgrade = CliAt(root, {"upgrade", kId, "--json"});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err << upgrade.out;
    EXPECT_EQ(Fetched("v2.zip") > packageBefore, !c.patchUsed);
    EXPECT_EQ(ReadFile(product + "/.mv_installed_version"), "2.0\n");
    for (const auto& [rel, content] : kept) {
      if (rel != "lib/added.bin") EXPECT_EQ(ReadFile(product + "/" + rel), content) << rel;
    }
    EXPECT_TRUE(fs::is_directory(product + "/cache/empty"));
    EXPECT_EQ(ReadFile(product + "/lib/added.bin"), newFiles.at("lib/added.bin").content);
    if (c.patchUsed) {
      EXPECT_EQ(ReadFile(product + "/lib/added.bin.mv-keep"), kept.at("lib/added.bin"));
      // Besides those, exactly the new version's tree: nothing of the old package came along.
      auto tree = TreeOf(product);
      for (const char* extra : {"my-notes.txt", "cache", "cache/onesetup.bin", "cache/deeper", "cache/deeper/part.bin",
                                "cache/empty", "bin/user-tool", "lib/added.bin.mv-keep"})
        EXPECT_EQ(tree.erase(extra), 1u) << extra;
      EXPECT_EQ(tree, fresh);
    } else {
      EXPECT_TRUE(fs::is_symlink(product + "/notes-link"));
    }
    EXPECT_FALSE(fs::exists(root + "/Tools/.JDK.mvpatch-new"));
    EXPECT_FALSE(fs::exists(root + "/Tools/.JDK.mvpatch-old"));
  }
}

// A kill between the swap's two renames leaves no product in place: the next command that
// sets the root (every one does) puts the old tree back, before anything lists the products.
TEST_F(CliPatchUpgradeTest, TheNextStartPutsBackAnOldTreeACutOffSwapLeftAside) {
  root = tmp / "root-cut";
  ServeVersion("1.0", "v1.zip", json::array());
  ASSERT_EQ(CliAt(root, {"install", kId}).status, 0);
  const std::string product = root + "/" + kTarget;
  const auto before = TreeOf(product);
  fs::remove(product + "/.mv_installed_version");
  fs::rename(product, root + "/Tools/.JDK.mvpatch-old");
  WriteFile(root + "/Tools/.JDK.mvpatch-new/bin/java", "half a new tree");

  CliRun listed = CliAt(root, {"installed", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err << listed.out;
  ASSERT_TRUE(fs::is_directory(product)) << "the old tree is still aside";
  EXPECT_EQ(TreeOf(product), before);
  EXPECT_FALSE(fs::exists(root + "/Tools/.JDK.mvpatch-old"));
  EXPECT_FALSE(fs::exists(root + "/Tools/.JDK.mvpatch-new"));
  EXPECT_THAT(listed.out, HasSubstr("JDK"));
}

}  // namespace
}  // namespace mv::testing
