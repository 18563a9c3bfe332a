// Offline layouts through the command line: a layout made from a catalogue served on
// loopback installs, with the server gone and no network at all, exactly what an online
// install does; a package changed in the layout is refused; a catalogue from the network
// never reads local files; a second run fetches nothing; a signed catalogue keeps its
// signature valid in the layout.
#include <filesystem>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/cli/cli_process.h"
#include "integration/pipeline/pipeline_loopback.h"
#include "support/scoped_env.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;

// Part of the line printed when a package is taken from the layout folder; its presence or absence
// in the output shows which source an install used.
constexpr const char* kTaken = "从离线目录取得";

// How this machine gives a process a network namespace of its own: as root, or as a user in
// a user namespace of its own; empty when it cannot.
std::vector<std::string> noNetworkPrefix() {
  // The result is the leading arguments for unshare. The plain form is tried first and the form
  // with a user namespace second; running `true` inside shows whether the kernel permits it, not
  // merely whether the tool is installed.
  if (std::system("unshare -n true >/dev/null 2>&1") == 0) return {"-n"};
  if (std::system("unshare -rn true >/dev/null 2>&1") == 0) return {"-rn"};
  return {};
}

// Serves three packages and a catalogue, and runs the real command line as a child process against
// them. `layout` is the folder most tests fill with Layout and then install from.
class CliLayoutTest : public LoopbackPipelineTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // The skip returns from SetUp at once, so nothing below it is prepared on Windows.
    GTEST_SKIP() << "the offline install runs in a Linux network namespace";
#endif
    LoopbackPipelineTest::SetUp();
    layout = tmp / "usb";
    const std::string idea =
        MakePackage("idea", ".tar.zst", {{"bin/idea.sh", "#!/bin/sh\necho ide\n"}, {"product-info.json", "{}"}});
    Sh("chmod 755 " + Quote(tmp / "src-idea/bin/idea.sh"));
    const std::string tool = MakePackage("tool", ".zip", {{"tool.txt", "tool"}, {"doc/readme.md", "# 说明"}});
    const std::string extra = MakePackage("extra", ".tar.xz", {{"extra.txt", "extra"}});
    json ideaEntry = Entry("idea_kit", idea, "IDEA");
    ideaEntry["category"] = "ide";
    json toolEntry = Entry("firmware_flasher", tool, "Tools/Flasher");
    toolEntry["depends_on"] = {"idea_kit"};
    // Its address carries a query: the file name in the layout leaves it out.
    json extraEntry = Entry("extra_tool", extra, "Extra");
    extraEntry["url"] = server->URL(extra) + "?token=1";
    // The suite names the flasher before idea_kit, on which it depends, and leaves extra_tool out.
    // Selecting the suite therefore gives two packages, an empty selection all three.
    json m = {{"manifest_version", 1},
              {"updated_at", "2026-12-01T00:00:00Z"},
              {"components", {ideaEntry, toolEntry, extraEntry}},
              {"suites", {{{"id", "kit_suite"}, {"name", "套件"}, {"component_ids", {"firmware_flasher", "idea_kit"}}}}}};
    WriteFile(serveDir + "/manifest.json", m.dump(1));
  }

  CliRun Cli(std::vector<std::string> args) { return CliProcess(tmp, args).Wait(); }
  // An empty selection takes the whole catalogue. The --json flag makes standard output one
  // document that CliRun::Json can read.
  CliRun Layout(std::vector<std::string> selection) {
    std::vector<std::string> args = {"layout", layout, "--json", "--catalog", server->URL("manifest.json")};
    args.insert(args.end(), selection.begin(), selection.end());
    return Cli(args);
  }
  // The catalogue is given as a path inside the layout, which is what lets packages be taken from
  // the folder beside it.
  CliRun InstallFromLayout(const std::string& into) {
    return Cli({"install", "kit_suite", "--root", into, "--catalog", layout + "/manifest.json"});
  }
  //! Request count for each served package.
  std::map<std::string, int> PackageFetches() {
    // Catalogue and signature requests are left out, because each run may read those again; only
    // repeated package downloads matter to the callers.
    std::map<std::string, int> n;
    for (const auto& r : server->Requests())
      if (r.path != "manifest.json" && !r.path.ends_with(".minisig")) ++n[r.path];
    return n;
  }
  void ChangeByte(const std::string& path) {
    std::string bytes = ReadFile(path);
    // Flips one bit in the middle byte, for example 0x61 to 0x41. The size stays the same, so only
    // the digest can reveal the change. The file must not be empty.
    bytes[bytes.size() / 2] ^= 0x20;
    WriteFile(path, bytes);
  }

  std::string layout;
};

//! Every file below root but the downloader's own folder (logs, cache): name -> mode and bytes.
std::map<std::string, std::string> installedTree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    // Matches only the folder directly below root, since `rel` is the whole relative path.
    // Disabling the recursion keeps its contents out as well, as logs and cache differ between two
    // installs.
    if (rel == "Downloader") {
      it.disable_recursion_pending();
      continue;
    }
    // Reads the status of a link itself rather than of its target. The permissions are written in
    // decimal, so mode 0755 appears as 493; comparing two maps thus catches a lost executable bit
    // as well as changed bytes.
    const fs::file_status st = fs::symlink_status(it->path());
    tree[rel] = std::to_string(int(st.type())) + ":" + std::to_string(int(st.permissions())) + ":" +
                (it->is_regular_file() ? ReadFile(it->path().string()) : "");
  }
  return tree;
}

TEST_F(CliLayoutTest, ALayoutInstallsWithoutANetworkWhatAnOnlineInstallDoes) {
  const std::vector<std::string> unshare = noNetworkPrefix();
  if (unshare.empty()) GTEST_SKIP() << "no network namespace can be made here";

  CliRun made = Layout({"kit_suite"});
  ASSERT_EQ(made.status, 0) << made.err << made.out;
  json summary = made.Json();
  EXPECT_EQ(summary["files"], 2) << made.out;
  EXPECT_EQ(summary["fetched_files"], 2);
  // The total covers the two selected packages only, taken from the served files themselves.
  EXPECT_EQ(summary["bytes"], fs::file_size(serveDir + "/idea.tar.zst") + fs::file_size(serveDir + "/tool.zip"));
  EXPECT_EQ(ReadFile(layout + "/manifest.json"), ReadFile(serveDir + "/manifest.json")) << "the catalogue's bytes unchanged";
  EXPECT_EQ(ReadFile(layout + "/packages/tool.zip"), ReadFile(serveDir + "/tool.zip"));
  EXPECT_FALSE(fs::exists(layout + "/packages/extra.tar.xz")) << "only the selection goes in";
  EXPECT_FALSE(fs::exists(layout + "/manifest.json.minisig")) << "an unsigned catalogue has no signature";

  const std::string online = tmp / "online";
  CliRun first = Cli({"install", "kit_suite", "--root", online, "--catalog", server->URL("manifest.json")});
  ASSERT_EQ(first.status, 0) << first.err << first.out;
  // Has to come after the online install, which still needs the server. From here on the layout is
  // the only source of the packages.
  server->Stop();

  const std::string offline = tmp / "offline";
  // Builds the arguments of unshare itself: the namespace flag, then the program to run inside,
  // then that program's own arguments, as in `-n <cli> install kit_suite --root ...`.
  std::vector<std::string> args = unshare;
  for (const std::string& a : {std::string(MV_CLI_EXE), std::string("install"), std::string("kit_suite"),
                               std::string("--root"), offline, std::string("--catalog"), layout + "/manifest.json"})
    args.push_back(a);
  CliRun installed = CliProcess(tmp, args, "", "/usr/bin/unshare").Wait();
  ASSERT_EQ(installed.status, 0) << installed.err << installed.out;
  EXPECT_THAT(installed.out, HasSubstr(kTaken));
  // The online install is the reference, so the test needs no list of expected files and also
  // covers modes and file types.
  EXPECT_EQ(installedTree(offline), installedTree(online));
  EXPECT_EQ(ReadFile(offline + "/IDEA/bin/idea.sh"), "#!/bin/sh\necho ide\n");
}

TEST_F(CliLayoutTest, APackageChangedInTheLayoutIsRefusedAndTheNetworkIsNotAsked) {
  // `refusal` is the middle part of the message; the check below adds the package name before it
  // and the closing words after it. A wrong size and a wrong digest are reported differently.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string refusal;
  } cases[] = {
      {"one byte changed", [this](const std::string& p) { ChangeByte(p); }, "的校验值与清单不符"},
      {"cut short", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 1); }, "的大小与清单不符"},
      {"grown", [](const std::string& p) { WriteFile(p, ReadFile(p) + "x"); }, "的大小与清单不符"},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Making the layout again repairs the package that the previous case damaged, so each case
    // starts from a good folder.
    ASSERT_EQ(Layout({"kit_suite"}).status, 0);
    c.change(layout + "/packages/tool.zip");
    // Taken after the layout run, which may itself fetch tool.zip again; any later increase would
    // come from the install.
    const auto before = PackageFetches();
    // A fresh root per case, so that nothing cached or installed earlier can satisfy the install.
    const std::string into = tmp / ("root-" + std::to_string(++serial));
    CliRun r = InstallFromLayout(into);
    EXPECT_EQ(r.status, 3) << r.err << r.out;
    EXPECT_THAT(r.err, HasSubstr(std::string("离线目录中的安装包 tool.zip ") + c.refusal + "，已拒绝使用"));
    EXPECT_FALSE(fs::exists(into + "/Tools/Flasher")) << "nothing is installed";
    EXPECT_FALSE(fs::exists(into + "/Downloader/cache/firmware_flasher-2.0.1.zip")) << "the refused copy is removed";
    EXPECT_EQ(PackageFetches(), before) << "a refused package is not fetched instead";
  }
}

TEST_F(CliLayoutTest, ACatalogueFromTheNetworkReadsNoLocalFile) {
  // A package with the right digest lies on this machine, both at the addresses the catalogue
  // names and in a packages folder beside where a file catalogue would be.
  const std::string local = tmp / "local";
  fs::create_directories(local + "/packages");
  fs::copy_file(serveDir + "/tool.zip", local + "/tool.zip");
  fs::copy_file(serveDir + "/tool.zip", local + "/packages/tool.zip");
  WriteFile(local + "/manifest.json", "{}");

  // Tries a file URL, a plain path, and a path inside a packages folder. The digest would match in
  // all three, so a failure can only come from refusing the address.
  for (const std::string& address : {"file://" + local + "/tool.zip", local + "/tool.zip", local + "/packages/tool.zip"}) {
    SCOPED_TRACE(address);
    json entry = Entry("firmware_flasher", "tool.zip", "Tools/Flasher");
    entry["url"] = address;
    WriteFile(serveDir + "/manifest.json",
              json({{"manifest_version", 1}, {"components", {entry}}, {"suites", json::array()}}).dump());
    const std::string into = tmp / "root-net";
    // The root is shared by the three addresses and emptied each time, so a leftover of one cannot
    // affect the checks of the next.
    fs::remove_all(into);
    CliRun r = Cli({"install", "firmware_flasher", "--root", into, "--catalog", server->URL("manifest.json")});
    EXPECT_EQ(r.status, 3) << r.err << r.out;
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr(kTaken)));
    EXPECT_FALSE(fs::exists(into + "/Tools/Flasher"));
    EXPECT_FALSE(fs::exists(into + "/Downloader/cache/firmware_flasher-2.0.1.zip"));
  }
}

TEST_F(CliLayoutTest, ASecondRunFetchesOnlyWhatIsMissingOrChanged) {
  // Without a digest a package goes in, but the installing side will not take it.
  json m = json::parse(ReadFile(serveDir + "/manifest.json"));
  // Index 2 is extra_tool, the last component written in SetUp. It must still be downloaded, but
  // listed under without_digest.
  m["components"][2]["md5"] = "";
  WriteFile(serveDir + "/manifest.json", m.dump());

  CliRun first = Layout({});
  ASSERT_EQ(first.status, 0) << first.err << first.out;
  EXPECT_EQ(first.Json()["fetched_files"], 3);
  EXPECT_EQ(first.Json()["without_digest"], json({"extra_tool"}));
  EXPECT_TRUE(fs::exists(layout + "/packages/extra.tar.xz")) << "the query is not part of the file name";
  const auto fetched = PackageFetches();
  EXPECT_EQ(fetched, (std::map<std::string, int>{{"extra.tar.xz", 1}, {"idea.tar.zst", 1}, {"tool.zip", 1}}));

  CliRun again = Layout({});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.Json()["fetched_files"], 0);
  EXPECT_EQ(again.Json()["fetched_bytes"], 0);
  EXPECT_EQ(again.Json()["files"], 3);
  EXPECT_EQ(PackageFetches(), fetched) << "nothing fetched";

  // One package is changed and another removed, while extra.tar.xz is left alone. The counts must
  // then read 2, 2 and 1: a changed file is fetched again just like a missing one.
  ChangeByte(layout + "/packages/tool.zip");
  fs::remove(layout + "/packages/idea.tar.zst");
  // Run without --json, because the checks below read the summary meant for people.
  CliRun third = Cli({"layout", layout, "--catalog", server->URL("manifest.json")});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(PackageFetches(), (std::map<std::string, int>{{"extra.tar.xz", 1}, {"idea.tar.zst", 2}, {"tool.zip", 2}}));
  EXPECT_EQ(ReadFile(layout + "/packages/tool.zip"), ReadFile(serveDir + "/tool.zip"));
  EXPECT_THAT(third.out, HasSubstr("安装包：3 个"));
  EXPECT_THAT(third.out, HasSubstr("本次下载：2 个"));
  EXPECT_THAT(third.out, HasSubstr("用时："));
  EXPECT_THAT(third.out, HasSubstr("离线安装时不会使用：extra_tool"));
}

TEST_F(CliLayoutTest, ASignedCatalogueKeepsAValidSignatureInTheLayout) {
  if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  // A signed catalogue gives every package's SHA-256.
  json m = json::parse(ReadFile(serveDir + "/manifest.json"));
  // Packages are matched by searching in the address and not by comparing its end, since the
  // address of extra.tar.xz goes on with a query.
  for (const char* package : {"idea.tar.zst", "tool.zip", "extra.tar.xz"})
    for (json& c : m["components"])
      if (c["url"].get<std::string>().find(package) != std::string::npos) c["sha256"] = SHA256Of(serveDir + "/" + package);
  // The file must have its final bytes before it is signed; any later rewrite, even of whitespace
  // alone, would make the signature invalid.
  WriteFile(serveDir + "/manifest.json", m.dump(1));
  // -W creates the key without a password, so neither this command nor the signing below stops to
  // ask for one.
  Sh("minisign -G -W -p " + Quote(tmp / "a.pub") + " -s " + Quote(tmp / "a.key") + " >/dev/null");
  Sh("minisign -S -s " + Quote(tmp / "a.key") + " -m " + Quote(serveDir + "/manifest.json") +
     " -t 'updated_at=2026-12-01T00:00:00Z' >/dev/null");
  std::string pub = ReadFile(tmp / "a.pub");
  // The key is the last line of the file. Dropping the final newline makes rfind stop at the one
  // before the key; otherwise the substring would be empty.
  pub.pop_back();
  // Both variables are set before the first command runs, because the child process takes its
  // environment from this one.
  ScopedEnv keys("MV_CATALOGUE_KEYS", pub.substr(pub.rfind('\n') + 1));
  ScopedEnv state("XDG_DATA_HOME", tmp / "state");

  CliRun made = Layout({"kit_suite"});
  ASSERT_EQ(made.status, 0) << made.err << made.out;
  EXPECT_EQ(made.Json()["signature_copied"], true);
  EXPECT_EQ(ReadFile(layout + "/manifest.json.minisig"), ReadFile(serveDir + "/manifest.json.minisig"));
  // Checks the copied pair with minisign itself, independently of the program under test.
  Sh("minisign -V -q -p " + Quote(tmp / "a.pub") + " -m " + Quote(layout + "/manifest.json"));
  EXPECT_FALSE(fs::exists(layout + "/.manifest-check.json")) << "the copy checked on the way is gone";

  // With the server gone, the catalogue, signature and packages must all come from the layout.
  server->Stop();
  CliRun installed = InstallFromLayout(tmp / "signed-root");
  ASSERT_EQ(installed.status, 0) << installed.err << installed.out;
  EXPECT_THAT(installed.out, HasSubstr(kTaken));

  // A catalogue in the layout that its signature does not cover is not loaded at all.
  std::string changed = ReadFile(layout + "/manifest.json");
  // The replacement has the same length and leaves valid JSON, so neither the size nor the parser
  // would notice it; the signature check has to.
  changed.replace(changed.find("2.0.1"), 5, "2.0.0");
  WriteFile(layout + "/manifest.json", changed);
  CliRun tampered = InstallFromLayout(tmp / "tampered-root");
  // Status 1 here, against 3 for a refused package: the run ends at the catalogue, before any
  // package is considered.
  EXPECT_EQ(tampered.status, 1) << tampered.out;
  EXPECT_THAT(tampered.err, HasSubstr("清单签名无效"));
}

// Wrong arguments, whether an unknown id or no folder at all, give status 2. A folder that cannot
// be used gives status 1.
TEST_F(CliLayoutTest, AnUnknownSelectionOrAnUnusableFolderFails) {
  CliRun unknown = Layout({"no_such"});
  EXPECT_EQ(unknown.status, 2) << unknown.err;
  EXPECT_THAT(unknown.err, HasSubstr("未找到组件或套件：no_such"));
  CliRun noDir = CliProcess(tmp, {"layout"}).Wait();
  EXPECT_EQ(noDir.status, 2);
  EXPECT_THAT(noDir.err, HasSubstr("命令 layout 需要指定离线目录"));
  WriteFile(tmp / "a-file", "x");
  // Points the helper at a regular file, where no folder can be created.
  layout = tmp / "a-file";
  EXPECT_EQ(Layout({}).status, 1);
}

}  // namespace
}  // namespace mv::testing
