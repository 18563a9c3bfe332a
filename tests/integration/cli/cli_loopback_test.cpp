// The command-line program against a catalogue served on loopback with real packages: a
// suite installed, Ctrl-C in the middle of a download and a second run that resumes, an
// upgrade, uninstall with and without confirmation, the --json documents and exit statuses.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/pipeline/pipeline_loopback.h"
#include "integration/cli/cli_process.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;

// Runs the command-line program as a separate process against packages and a catalogue on a
// loopback server, and judges it by exit status, output text, JSON documents, files under the root
// and the requests the server recorded. A test makes its packages first, then publishes them with
// ServeCatalogue, then runs commands through Cli, which waits for the program to end. Tests that
// must act while a command is still running start CliProcess themselves and call Wait later.
// Commands within one test share its root, so each sees what the earlier ones installed, removed
// or left half-downloaded.
class CliLoopbackTest : public LoopbackPipelineTest {
 protected:
  //! Serves a catalogue of these components and suites.
  void ServeCatalogue(const json& components, const json& suites = json::array()) {
    // Each call overwrites manifest.json, so the latest catalogue replaces the former one rather
    // than adding to it.
    json m = {{"manifest_version", 1}, {"components", components}, {"suites", suites}};
    WriteFile(serveDir + "/manifest.json", m.dump());
  }
  //! Runs the program to its end with the loopback root and catalogue.
  CliRun Cli(std::vector<std::string> args, const std::string& input = "") {
    // The options go after the caller's arguments, so the command word stays first: {"install",
    // "x"} becomes install x --root ... --catalog ....
    args.insert(args.end(), {"--root", root, "--catalog", server->URL("manifest.json")});
    return CliProcess(tmp, args, input).Wait();
  }
  // Folds each job into one string, such as "idea_kit:installed", so that a single ElementsAre
  // checks order and outcome together. A missing field becomes empty text instead of throwing, and
  // the mismatch then shows in the assertion.
  std::vector<std::string> Statuses(const json& jobs) {
    std::vector<std::string> out;
    for (const auto& j : jobs) out.push_back(j.value("component_id", "") + ":" + j.value("status", ""));
    return out;
  }
};

TEST_F(CliLoopbackTest, InstallsASuiteInDependencyOrderAndListsIt) {
  const std::string idea = MakePackage("idea", ".tar.zst", {{"bin/idea.sh", "ide"}, {"product-info.json", "{}"}});
  const std::string tool = MakePackage("tool", ".zip", {{"tool.txt", "tool"}});
  json ideaEntry = Entry("idea_kit", idea, "IDEA");
  ideaEntry["category"] = "ide";
  json toolEntry = Entry("firmware_flasher", tool, "Tools/Flasher");
  // A braced list holding one string becomes a JSON array, so this is ["idea_kit"] and not a bare
  // string.
  toolEntry["depends_on"] = {"idea_kit"};
  ServeCatalogue(json::array({ideaEntry, toolEntry}),
                 json::array({{{"id", "kit_suite"}, {"name", "套件"}, {"component_ids", {"firmware_flasher", "idea_kit"}}}}));

  CliRun install = Cli({"install", "kit_suite", "--json"});
  ASSERT_EQ(install.status, 0) << install.err << install.out;
  json doc = install.Json();
  ASSERT_TRUE(doc.is_object()) << install.out;
  EXPECT_EQ(doc["ok"], true);
  // The suite lists the tool first; the service puts what it depends on first.
  EXPECT_THAT(Statuses(doc["jobs"]), ::testing::ElementsAre("idea_kit:installed", "firmware_flasher:installed"));
  ASSERT_EQ(doc["install_results"].size(), 2u);
  EXPECT_EQ(doc["install_results"][0]["component_id"], "idea_kit");
  EXPECT_EQ(ReadFile(root + "/IDEA/bin/idea.sh"), "ide");
  EXPECT_EQ(ReadFile(root + "/Tools/Flasher/tool.txt"), "tool");

  CliRun list = Cli({"list", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  json listed = list.Json();
  ASSERT_EQ(listed["components"].size(), 2u);
  // Neither entry is given a version in this test, so 2.0.1 is what Entry fills in; equal values
  // on both sides mean that the installed copy is current.
  for (const auto& c : listed["components"]) {
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(c["version"], "2.0.1");
    EXPECT_EQ(c["installed_version"], "2.0.1");
  }
  ASSERT_EQ(listed["suites"].size(), 1u);
  // The array comparison is ordered: the listing keeps the suite's own order, tool first, although
  // the installation ran the other way round.
  EXPECT_EQ(listed["suites"][0]["component_ids"], json({"firmware_flasher", "idea_kit"}));

  CliRun installed = Cli({"installed", "--json"});
  ASSERT_EQ(installed.status, 0) << installed.err;
  // Collected into a set because the order of the installed rows is not part of what is checked.
  std::set<std::string> ids;
  for (const auto& row : installed.Json()) {
    ids.insert(row["id"].get<std::string>());
    EXPECT_EQ(row["local_version"], "2.0.1");
    EXPECT_EQ(row["update_available"], false);
  }
  EXPECT_EQ(ids, (std::set<std::string>{"idea_kit", "firmware_flasher"}));

  CliRun status = Cli({"status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  json st = status.Json();
  // Compared as paths: Windows answers with its own separators.
  EXPECT_EQ(fs::path(st["install_root"].get<std::string>()).lexically_normal(), fs::path(root).lexically_normal());
  EXPECT_EQ(fs::path(st["log_dir"].get<std::string>()).lexically_normal(),
            fs::path(root + "/Downloader/logs").lexically_normal());
  EXPECT_EQ(st["installed"], 2);
  EXPECT_EQ(st["updates"], json::array());
  EXPECT_THAT(st["manifest_source"].get<std::string>(), HasSubstr("manifest.json"));
}

TEST_F(CliLoopbackTest, CtrlCPausesKeepingThePartialFileAndASecondRunResumes) {
  const size_t size = 16u << 20;
  // Stored, not deflated: random bytes would not shrink, and deflating them is slow.
  const std::string big = MakePackage("big", ".zip", {{"blob.bin", RandomBytes(size, 11)}}, /*store=*/true);
  ServeCatalogue(json::array({Entry("big_tool", big, "Big")}));
  const std::string partial = CachePath("big_tool-2.0.1.zip");
  // Taken from the zip itself, not from size: the archive's headers come on top of the 16777216
  // bytes of the blob, and the byte count expected of the resumed request must include them.
  const int64_t packageSize = static_cast<int64_t>(fs::file_size(serveDir + "/" + big));

  // Unthrottled, a loopback transfer could finish before the polling below catches it midway.
  server->SetRateLimit(4 << 20);
  CliProcess first(tmp, {"install", "big_tool", "--root", root, "--catalog", server->URL("manifest.json")});
  bool midway = false;
  // Polls for at least 30 seconds (3000 sleeps of 10 ms) until a quarter of the blob, 4194304
  // bytes, is on disk.
  for (int i = 0; i < 3000 && !midway; ++i) {
    std::error_code ec;
    auto got = fs::file_size(partial, ec);
    // Until the partial file exists, file_size sets ec and returns the largest unsigned value,
    // which would pass the size comparison; ec therefore has to be tested as well.
    midway = !ec && got >= size / 4;
    if (!midway) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(midway) << "the download never got a quarter of the way";
  const bool interrupted = first.Interrupt();
  if (!interrupted && RunningUnderWine()) GTEST_SKIP() << "Wine starts the tests without a console, so Ctrl+Break reaches nobody";
  ASSERT_TRUE(interrupted);
  CliRun paused = first.Wait();
  // 130 is the shell convention for a program ended by Ctrl-C: 128 plus SIGINT's number, 2.
  EXPECT_EQ(paused.status, 130) << paused.err;
  EXPECT_THAT(paused.err, HasSubstr("已暂停"));
  // Not a terminal: one plain line per state change, the last one the pause.
  EXPECT_THAT(paused.out, HasSubstr("下载中\n"));
  EXPECT_THAT(paused.out, HasSubstr("暂停 · 已暂停\n"));
  EXPECT_THAT(paused.out, ::testing::Not(HasSubstr("\x1b[")));
  // Measured only after Wait, when the process can no longer write to the file. This exact length
  // is the offset the second run must ask for, and the two bounds make sure there is something to
  // keep and something left to fetch.
  const int64_t onDisk = static_cast<int64_t>(fs::file_size(partial));
  ASSERT_GT(onDisk, 0);
  ASSERT_LT(onDisk, packageSize);
  EXPECT_FALSE(fs::exists(root + "/Big"));

  server->SetRateLimit(0);
  // The server's record also holds the first run's requests, so the search below starts behind
  // them.
  const size_t requestsBefore = server->Requests().size();
  CliRun resumed = Cli({"install", "big_tool"});
  ASSERT_EQ(resumed.status, 0) << resumed.err << resumed.out;
  EXPECT_THAT(resumed.out, HasSubstr("已安装"));
  EXPECT_EQ(ReadFile(root + "/Big/blob.bin").size(), size);

  std::vector<testsupport::ServedRequest> fetches;
  auto requests = server->Requests();
  for (size_t i = requestsBefore; i < requests.size(); ++i)
    if (requests[i].path == big) fetches.push_back(requests[i]);
  // One request must cover the whole remainder. With 5000000 bytes on disk, its range is
  // "bytes=5000000-" and its body is packageSize - 5000000 bytes.
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].range, "bytes=" + std::to_string(onDisk) + "-");
  EXPECT_EQ(fetches[0].bodyBytes, packageSize - onDisk);
}

// Two command lines on one root: while the first writes there (its download stalls
// half-way), the second is refused at once with a message saying why, and neither damages
// what the other does.
TEST_F(CliLoopbackTest, ASecondProcessOnTheRootIsRefusedWhileTheFirstWrites) {
  const std::string pkg = MakePackage("shared", ".zip", {{"blob.bin", RandomBytes(1u << 20, 5)}}, /*store=*/true);
  ServeCatalogue(json::array({Entry("shared_tool", pkg, "Shared")}));
  const std::string busy = "另一个下载器进程（桌面程序、网页版或命令行）正在使用此安装目录，请等它完成后再试";
  // The answer stops after 65536 bytes of a package larger than 1 MiB, which holds the first
  // process in its download until ReleaseStalls.
  server->AddFault(pkg, {.kind = testsupport::Fault::StallAfter, .bytes = 64 << 10});

  CliProcess first(tmp, {"install", "shared_tool", "--root", root, "--catalog", server->URL("manifest.json")});
  bool stalled = false;
  for (int i = 0; i < 3000 && !stalled; ++i) {
    // A stalled answer proves that the first process is in the middle of its download; starting
    // the second command earlier would make the outcome a race.
    stalled = server->StalledNow() == 1;
    if (!stalled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stalled) << "the first download never began";

  // The same refusal ends in different statuses: 3 for install, 1 for uninstall. The uninstall
  // passes --yes so that no question comes into play.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"a second install of the same component", {"install", "shared_tool"}, 3},
      {"an uninstall", {"uninstall", "shared_tool", "--yes"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cli returns only when the second process has ended, and the stall is still held then, so a
    // command that waited for the root instead of refusing would hang here.
    CliRun second = Cli(c.args);
    EXPECT_EQ(second.status, c.status) << second.err << second.out;
    EXPECT_THAT(second.err, HasSubstr(busy));
  }
  // Counts only requests for the package, since other requests, such as those for the catalogue,
  // say nothing about a second download.
  auto packageFetches = [&] {
    int n = 0;
    for (const auto& r : server->Requests()) n += r.path == pkg ? 1 : 0;
    return n;
  };
  EXPECT_EQ(packageFetches(), 1) << "the refused install fetched nothing";

  // Must come before Wait, which would otherwise be waiting for a process whose download is still
  // held.
  server->ReleaseStalls();
  CliRun done = first.Wait();
  // The stalled answer ended early; the first process resumes it and installs.
  ASSERT_EQ(done.status, 0) << done.err << done.out;
  // The same size and seed reproduce the packed bytes, so this compares the full content across
  // the interrupted transfer.
  EXPECT_EQ(ReadFile(root + "/Shared/blob.bin"), RandomBytes(1u << 20, 5));
  EXPECT_EQ(Cli({"install", "shared_tool"}).status, 0) << "the lock went with the first process";
}

TEST_F(CliLoopbackTest, UpgradeAndUninstallAskFirst) {
  const std::string pkg = MakePackage("console", ".tar.xz", {{"console.sh", "v2"}});
  ServeCatalogue(json::array({Entry("android_console", pkg, "AndroidConsole")}));
  CliRun first = Cli({"install", "android_console"});
  ASSERT_EQ(first.status, 0) << first.err;

  // The catalogue still offers the version just installed, yet the named component gets a job that
  // ends as installed.
  CliRun upgrade = Cli({"upgrade", "android_console", "--json"});
  ASSERT_EQ(upgrade.status, 0) << upgrade.err;
  EXPECT_THAT(Statuses(upgrade.Json()["jobs"]), ::testing::ElementsAre("android_console:installed"));

  // The answer arrives on standard input, while the question and the cancellation notice are
  // looked for on standard error.
  CliRun declined = Cli({"uninstall", "android_console"}, "n\n");
  EXPECT_EQ(declined.status, 1);
  EXPECT_THAT(declined.err, HasSubstr("将删除「android_console 名称」的安装目录。确定卸载吗？"));
  EXPECT_THAT(declined.err, HasSubstr("已取消卸载"));
  EXPECT_TRUE(fs::exists(root + "/AndroidConsole/console.sh"));

  CliRun confirmed = Cli({"uninstall", "android_console"}, "y\n");
  EXPECT_EQ(confirmed.status, 0) << confirmed.err;
  EXPECT_FALSE(fs::exists(root + "/AndroidConsole"));

  ASSERT_EQ(Cli({"install", "android_console"}).status, 0);
  CliRun yes = Cli({"uninstall", "android_console", "--yes", "--json"});
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.Json()["ok"], true);
  EXPECT_FALSE(fs::exists(root + "/AndroidConsole"));
  // With nothing left installed the document is an empty array, not null or an error.
  EXPECT_EQ(Cli({"installed", "--json"}).Json(), json::array());
}

// Only the reserved hosts get a demo package: an address that merely contains their names is
// fetched like any other, and its failure is reported, never turned into a demo "success".
TEST_F(CliLoopbackTest, OnlyAddressesOnTheReservedHostsGetADemoPackage) {
  const std::string tool = MakePackage("tool", ".zip", {{"tool.txt", "the real tool"}});
  fs::create_directories(serveDir + "/example.com");
  // Puts the reserved name into the path of a loopback address, while the host stays the test
  // server.
  fs::rename(serveDir + "/" + tool, serveDir + "/example.com/" + tool);
  json demo = Entry("demo_tool", "example.com/" + tool, "Demo");
  // Here the reserved name is in the host, with a subdomain and mixed case, and must still be
  // recognised.
  demo["url"] = "https://Mirror.EXAMPLE.com/tool.zip";
  demo["md5"] = "";
  json missing = Entry("missing_tool", "example.com/" + tool, "Missing");
  // Nothing is created at this path, so the fetch has to fail.
  missing["url"] = server->URL("example.invalid/none.zip");
  ServeCatalogue(json::array({Entry("real_tool", "example.com/" + tool, "Real"), demo, missing}));

  CliRun installed = Cli({"install", "real_tool", "demo_tool"});
  ASSERT_EQ(installed.status, 0) << installed.err << installed.out;
  EXPECT_EQ(ReadFile(root + "/Real/tool.txt"), "the real tool");
  EXPECT_FALSE(fs::exists(root + "/Real/README-Morvelant.txt"));
  EXPECT_TRUE(fs::exists(root + "/Demo/demo_tool.placeholder.txt"));
  int fetched = 0;
  for (const auto& r : server->Requests()) fetched += r.path == "example.com/" + tool;
  // The single fetch is real_tool's; demo_tool was installed without asking the server for the
  // package.
  EXPECT_EQ(fetched, 1);

  CliRun failed = Cli({"install", "missing_tool"});
  EXPECT_EQ(failed.status, 3) << failed.out;
  EXPECT_THAT(failed.err, HasSubstr("下载未全部完成，未安装任何组件"));
  EXPECT_FALSE(fs::exists(root + "/Missing"));
}

TEST_F(CliLoopbackTest, ExitStatusesTellWhatWentWrong) {
  const std::string good = MakePackage("good", ".zip", {{"ok.txt", "ok"}});
  WriteFile(serveDir + "/junk.zip", RandomBytes(4096, 3));  // downloads and verifies, cannot unpack
  // bad_md5 shares good_tool's package and differs in its digest, so the failure comes from the
  // comparison and not from the transfer.
  ServeCatalogue(json::array({Entry("good_tool", good, "Good"), Entry("bad_md5", good, "BadMD5", std::string(32, '0')),
                              Entry("junk_pkg", "junk.zip", "Junk")}));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // on standard error
  } cases[] = {
      {"unknown command", {"fetch"}, 2, "未知命令：fetch"},
      {"unknown id", {"install", "no_such"}, 2, "未找到组件或套件：no_such"},
      {"unknown id to uninstall", {"uninstall", "no_such", "--yes"}, 2, "未找到组件：no_such"},
      {"checksum mismatch", {"install", "good_tool", "bad_md5"}, 3, "下载未全部完成，未安装任何组件"},
      {"package cannot be unpacked", {"install", "junk_pkg"}, 4, ""},
  };
  // The rows share one root. The checksum row also names good_tool, whose own download is valid,
  // which is what gives the check for the Good folder after the loop its meaning.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  EXPECT_FALSE(fs::exists(root + "/Good")) << "nothing is installed when a download failed";
  // With --json the kind of failure rides beside the message and the status.
  CliRun refused = Cli({"install", "no_such", "--json"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.Json()["code"], "not_found") << refused.out;
  EXPECT_EQ(refused.Json()["error"], "未找到组件或套件：no_such");
  EXPECT_EQ(refused.Json()["exit_status"], 2);
  // Started without Cli, whose appended options would follow the bare --root and could be taken as
  // its value.
  EXPECT_EQ(CliProcess(tmp, {"--root"}).Wait().status, 2);
  CliRun help = CliProcess(tmp, {"--help"}).Wait();
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("退出状态"));
}

}  // namespace
}  // namespace mv::testing
