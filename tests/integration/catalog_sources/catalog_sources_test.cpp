/*
 * Exercises how a DownloaderService takes its catalogue from a URL, a file, the built-in sample or
 * the default policy, and what it keeps when a load fails. The fixture serves small JSON files
 * through a fault-injecting server, and the tests drive the service either by typed methods or by
 * name through Call. Failure tests first load the sample, remember its snapshot pointer in
 * `before`, and then check that pointer and source label are both untouched. Error texts are
 * compared as exact strings or prefixes, so rewording a message in the service means changing it
 * here too.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalog/builtin_catalogue.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"
#include "support/fake_shell.h"
#include "support/fault_server.h"
#include "support/temp_dir.h"
#include "support/service_internals.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The docs_base, ids and version are chosen to be told apart from the sample. The first component
// is written as phone_lab but expected back as ai_station, both in the component and in the suite
// that refers to it. mac_only stays in the loaded catalogue, yet ListComponents leaves it out, so
// the two counts differ: 2 against 1.
const char* kRemote = R"({"manifest_version":3,"docs_base":"https://remote.docs",
  "components":[{"id":"phone_lab","platforms":["windows-x64"]},{"id":"mac_only","platforms":["macos"]}],
  "suites":[{"id":"s","component_ids":["phone_lab"]}]})";

// Members are built in declaration order, which matters here: `tmp` reads tmpDir, and `server`
// takes the path of `site`, so each directory has to be declared before its user.
class CatalogSources : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(site / "manifest.json", kRemote);
    testing::WriteFile(site / "broken.json", R"({"manifest_version":"one"})");
    // Valid JSON as a whole, but only its first 8 MiB are read.
    testing::WriteFile(site / "huge.json",
                       R"({"manifest_version":1,"pad":")" + std::string(9 * 1024 * 1024, 'x') + "\"}");
    // The fault answers every request with 204, a success status without a body, to show that
    // success in the HTTP sense is not enough for a load.
    server.AddFault("empty", {.kind = testsupport::Fault::Status, .status = 204, .times = testsupport::Fault::kEvery});
    ASSERT_TRUE(server.Start());
  }
  // Loads the built-in sample so that failures have something to keep.
  void loadSample() {
    ASSERT_TRUE(svc.LoadEmbeddedManifest().has_value());
    // Holding the shared_ptr keeps the old snapshot alive, so a later catalogue cannot reuse its
    // address and make the pointer comparison pass by chance.
    before = mv::testing::PartsOf(svc).catalogue.Current();
  }
  // Compares pointers rather than contents: reloading an identical catalogue would fail here too.
  // It is meaningful only after loadSample, which sets `before` and the label.
  void expectUnchanged() {
    EXPECT_EQ(mv::testing::PartsOf(svc).catalogue.Current(), before);
    EXPECT_EQ(svc.GetManifestSource(), "内置样例");
  }

  std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  testing::TempDir tmpDir;
  fs::path tmp{tmpDir.path()};
  testing::TempDir site;
  testsupport::FaultServer server{site.path()};
  DownloaderService svc{std::string(manifest::BuiltinCatalogueText())};
  std::shared_ptr<const manifest::Manifest> before;
};

TEST_F(CatalogSources, URLLoadNormalisesIdsAndLabelsTheTrimmedAddress) {
  // The address is sent with two leading spaces and a trailing newline, while the label must equal
  // the bare URL.
  std::string url = server.URL("manifest.json");
  auto loaded = svc.Call("LoadManifestFromURL", json::array({"  " + url + "\n"}));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
  EXPECT_EQ((*loaded)["components"][0]["id"], "ai_station");
  EXPECT_EQ((*loaded)["suites"][0]["component_ids"], json::array({"ai_station"}));
  EXPECT_EQ(svc.GetManifestSource(), url);
  EXPECT_EQ(svc.AppInfo()["manifest_from"], url);
  EXPECT_EQ(svc.AppInfo()["docs_base"], "https://remote.docs");

  auto components = svc.Call("ListComponents", json::array());
  ASSERT_TRUE(components.has_value());
  ASSERT_EQ(components->size(), 1u);
  EXPECT_EQ((*components)[0]["id"], "ai_station");
}

TEST_F(CatalogSources, FailedLoadsKeepTheCatalogueAndItsLabel) {
  loadSample();
  // Each row pairs an address with a check on its error. The 9 MiB body loses its closing quote
  // and brace at the 8 MiB cap, so it shows up as a parse error and not as a size error. An
  // address of blanks only is taken as the default catalogue URL, which the message then names.
  struct Case {
    std::string address;
    std::function<void(const Error&)> check;
  } cases[] = {
      {server.URL("empty"), [](const Error& e) { EXPECT_EQ(e.Message(), "下载 Manifest 失败：HTTP 204"); }},
      {server.URL("missing"), [](const Error& e) { EXPECT_EQ(e.Message(), "下载 Manifest 失败：HTTP 404"); }},
      {server.URL("broken.json"),
       [](const Error& e) { EXPECT_THAT(e.Message(), StartsWith("parse manifest: json: cannot unmarshal string")); }},
      {server.URL("huge.json"), [](const Error& e) { EXPECT_THAT(e.Message(), StartsWith("parse manifest: ")); }},
      {"   ",
       [](const Error& e) {
         EXPECT_THAT(e.Message(), StartsWith("下载 Manifest 失败：Get \"" + manifest::DefaultCatalogueURL() + "\""));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto r = svc.LoadManifestFromURL(c.address);
    ASSERT_FALSE(r.has_value());
    c.check(r.error());
    expectUnchanged();
  }
}

// Unlike the URL loader, the file loader does not trim: a leading space is part of the name, so
// the padded path is not found. The double space in the expected message is one from the text and
// one from the path.
TEST_F(CatalogSources, FileLoadUsesThePathAsGiven) {
  fs::path file = tmp / "catalogue.json";
  std::ofstream(file) << kRemote;
  auto loaded = svc.LoadManifestFromFile(file.string());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
  EXPECT_EQ((*loaded)->ManifestVersion, 3);
  EXPECT_EQ(svc.GetManifestSource(), file.string());

  loadSample();
  auto padded = svc.LoadManifestFromFile(" " + file.string());
  ASSERT_FALSE(padded.has_value());
  EXPECT_EQ(padded.error().Message(), "read manifest: 打开  " + file.string() + " 失败：文件或目录不存在");
  ASSERT_NE(padded.error().Cause(), nullptr);
  expectUnchanged();

  auto folder = svc.LoadManifestFromFile(tmp.string());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Message(), "read manifest: 读取 " + tmp.string() + " 失败：是一个目录");

  std::ofstream(tmp / "v0.json") << R"({"manifest_version":0})";
  auto v0 = svc.LoadManifestFromFile((tmp / "v0.json").string());
  ASSERT_FALSE(v0.has_value());
  EXPECT_EQ(v0.error().Message(), "unsupported manifest_version: 0");
  expectUnchanged();
}

// A catalogue file is a regular file of at most 8 MiB: a FIFO would block a worker forever and
// /dev/zero would fill the memory.
TEST_F(CatalogSources, FileLoadReadsRegularFilesOfBoundedSizeOnly) {
  // A local file over the cap is refused with its own message, where a download of the same size
  // is cut and then fails in the parser.
  fs::path big = tmp / "big.json";
  std::ofstream(big) << R"({"manifest_version":3,"pad":")" << std::string(9 * 1024 * 1024, 'x') << "\"}";
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {
      {"over 8 MiB", big.string(), "read manifest: 读取 " + big.string() + " 失败：文件过大"},
  };
#ifndef _WIN32  // FIFOs and device nodes in the file tree are Unix's own
  fs::path fifo = tmp / "fifo.json";
  // Mode 0600 lets the owner read the FIFO, so the refusal has to come from its file type and not
  // from missing permission.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"a FIFO", fifo.string(), "read manifest: 读取 " + fifo.string() + " 失败：不是普通文件"});
  cases.push_back({"a device", "/dev/zero", "read manifest: 读取 /dev/zero 失败：不是普通文件"});
#endif
  loadSample();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = svc.LoadManifestFromFile(c.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
    expectUnchanged();
  }
}

TEST_F(CatalogSources, DefaultPolicyFallsBackOnceAndLogsOneErrorLine) {
  // Logging has to be running before the first call, because that call triggers the load whose
  // failure line is read back below.
  ASSERT_TRUE(applog::Init(tmp.string()).has_value());
  // The default site is a reserved name, so the remote load fails at once.
  auto first = svc.Call("ListComponents", json::array());
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ(first->size(), 22u);
  EXPECT_EQ(svc.GetManifestSource(), "内置样例（远程加载失败）");
  // The same pointer after two more calls shows that the fallback is kept and the remote address
  // is not tried again for each operation.
  auto snapshot = mv::testing::PartsOf(svc).catalogue.Current();
  ASSERT_TRUE(svc.Call("ListSuites", json::array()).has_value());
  ASSERT_TRUE(svc.Call("GetManifest", json::array()).has_value());
  EXPECT_EQ(mv::testing::PartsOf(svc).catalogue.Current(), snapshot);

  fs::path dir = applog::Dir();
  // Reads whichever entry the iterator yields first, which relies on the log file being the only
  // entry in that folder.
  std::string log = readAll(fs::directory_iterator(dir)->path());
  std::string line = "[ERROR] remote manifest " + manifest::DefaultCatalogueURL() + ": 下载 Manifest 失败：";
  EXPECT_THAT(log, HasSubstr(line));
  EXPECT_THAT(log, HasSubstr("; fallback embedded\n"));
  // The first and last match being at one position means that the line occurs exactly once.
  EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST_F(CatalogSources, DefaultPolicyReportsBothFailuresWhenTheSampleIsBroken) {
  // A separate service is needed, since the fixture's own carries a valid sample. With both
  // sources failing there is no catalogue at all, though the label still reads as the built-in
  // sample.
  DownloaderService broken("{not json");
  auto r = broken.LoadDefaultManifest();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().Message(), StartsWith("远程 Manifest 失败（下载 Manifest 失败：Get \""));
  EXPECT_THAT(r.error().Message(), HasSubstr("），内置样例也失败：parse manifest: json: "));
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_THAT(r.error().Cause()->Message(), StartsWith("parse manifest: "));
  EXPECT_EQ(mv::testing::PartsOf(broken).catalogue.Current(), nullptr);
  EXPECT_EQ(broken.GetManifestSource(), "内置样例");
  // Operations that need a catalogue fail with the same error.
  auto list = broken.Call("ListSuites", json::array());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().Message(), r.error().Message());
}

TEST_F(CatalogSources, SelectManifestFileAsksTheShellAndCleansTheAnswer) {
  auto notReady = svc.Call("SelectManifestFile", json::array());
  ASSERT_FALSE(notReady.has_value());
  EXPECT_EQ(notReady.error().Message(), "应用未就绪");

  testing::FakeShell shell;
  shell.AttachTo(svc);
  loadSample();
  // The answers are used up in order by the three calls below: blanks give an empty string, the
  // second path is trimmed and normalised (// and ./ collapse, x/../ cancels out), and an error
  // passes through unchanged.
  shell.app->AnswerOpenFile(std::string("  "));
  shell.app->AnswerOpenFile(std::string(" /data//cat/./x/../m.json\n"));
  shell.app->AnswerOpenFile(std::unexpected(Error("dialog broke")));

  EXPECT_EQ(svc.Call("SelectManifestFile", json::array()).value(), "");
  EXPECT_EQ(svc.Call("SelectManifestFile", json::array()).value(), testing::SystemPath("/data/cat/m.json"));
  auto failed = svc.Call("SelectManifestFile", json::array());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "dialog broke");
  expectUnchanged();

  auto requests = shell.app->OpenFileRequests();
  // Three requests and not four: the call made before the shell was attached never got as far as a
  // dialog.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].title, "选择 Manifest 文件");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].displayName, "Manifest JSON");
  EXPECT_EQ(requests[0].filters[0].pattern, "*.json");
}

TEST_F(CatalogSources, EarlierSnapshotsStayValidAfterAReload) {
  // `first` shares ownership of the sample's snapshot, so its 22 components remain readable after
  // the service has switched to the remote catalogue with 2.
  auto first = svc.LoadEmbeddedManifest();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(svc.LoadManifestFromURL(server.URL("manifest.json")).has_value());
  EXPECT_EQ((*first)->Components.size(), 22u);
  EXPECT_EQ(mv::testing::PartsOf(svc).catalogue.Current()->Components.size(), 2u);
}

}  // namespace
}  // namespace mv
