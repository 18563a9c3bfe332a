/*
 * Tests the service's core operations by name, as the page calls them: application info, loading
 * and listing catalogues, and control of the window, tray and quitting. Each test gets a fresh
 * service made from the built-in catalogue text and a temporary folder for catalogue files. Most
 * calls go through the fixture's call helper, which reports a failed operation and hands back the
 * JSON answer. Where the answer does not show enough, a test attaches a fake shell or reads the
 * service's catalogue store directly.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalog/builtin_catalogue.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/service/downloader_service.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "support/service_internals.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#ifdef _WIN32
// The value AppInfo must report as goos; every system other than Windows is expected to answer
// "linux".
constexpr const char* kOurSystem = "windows";
#else
constexpr const char* kOurSystem = "linux";
#endif

// GoogleTest builds a new fixture for each test, so a catalogue loaded in one never reaches the
// next. Members are destroyed in reverse order, so the service goes before the temporary folder it
// may have read from.
class ServiceCore : public ::testing::Test {
 protected:
  void SetUp() override { tmp = dir.path(); }

  // Writes a catalogue with no components, enough for tests that look only at docs_base. The
  // stream is a temporary closed at the end of its statement, so the file is complete before the
  // service reads it.
  std::string writeCatalogue(const std::string& name, const std::string& docsBase) {
    fs::path p = tmp / name;
    std::ofstream(p) << json{{"manifest_version", 1}, {"docs_base", docsBase}}.dump();
    return p.string();
  }

  // A failed operation is recorded but does not stop the test; the caller then gets null, which is
  // also what a void operation answers.
  json call(const std::string& op, json args = json::array()) {
    auto r = svc.Call(op, args);
    EXPECT_TRUE(r.has_value()) << op << ": " << r.error().Message();
    return r ? *r : json();
  }

  mv::testing::TempDir dir;
  fs::path tmp;
  DownloaderService svc{std::string(manifest::BuiltinCatalogueText())};
};

TEST_F(ServiceCore, AppInfoReportsTheBuildAndFollowsTheCatalogueDocsBase) {
  json info = call("AppInfo");
  // The whole object is compared, so an added key fails just as a changed one does.
  // catalogue_verified is the string "false", not a JSON boolean.
  EXPECT_EQ(info, (json{{"name", "Morvelant 开发者下载器"},
                        {"goos", kOurSystem},
                        {"goarch", "amd64"},
                        {"description", "面向开发者：勾选 IDEA、插件与中控等安装包"},
                        {"docs_base", manifest::DefaultDocsBase()},
                        {"manifest_url", manifest::DefaultCatalogueURL()},
                        {"version", "1.1.6"},
                        {"manifest_from", "内置样例"},
                        {"catalogue_verified", "false"}}));
  EXPECT_EQ(call("DefaultManifestURL"), info["manifest_url"]);
  EXPECT_THAT(info["manifest_url"].get<std::string>(), ::testing::EndsWith("/manifest.json"));
  // AppInfo never loads a catalogue.
  EXPECT_EQ(mv::testing::PartsOf(svc).catalogue.Current(), nullptr);

  // An empty docs_base counts as not set, so AppInfo must fall back to the default address while
  // manifest_from already names the file.
  std::string withoutDocs = writeCatalogue("empty-docs.json", "");
  // The braces make a JSON array with one element, the path, which is the argument list Call
  // expects.
  call("LoadManifestFromFile", {withoutDocs});
  info = call("AppInfo");
  EXPECT_EQ(info["docs_base"], manifest::DefaultDocsBase());
  EXPECT_EQ(info["manifest_from"], withoutDocs);

  call("LoadManifestFromFile", {writeCatalogue("docs.json", "https://docs.example.test/base")});
  EXPECT_EQ(call("AppInfo")["docs_base"], "https://docs.example.test/base");
}

TEST_F(ServiceCore, GetLogDirIsEmptyBeforeAnyInstallRoot) { EXPECT_EQ(call("GetLogDir"), ""); }

TEST_F(ServiceCore, WindowOperationsDoNothingWithoutAShell) {
  for (const char* op : {"MinimizeWindow", "ShowWindow", "HideToTray", "QuitApp", "RequestClosePrompt"}) {
    SCOPED_TRACE(op);
    // Null alone would not prove success, since call returns it for a failure too; the failure is
    // caught by the expectation inside call.
    EXPECT_EQ(call(op), json(nullptr));
  }
}

TEST_F(ServiceCore, WindowOperationsDriveTheShell) {
  testing::FakeShell shell;
  shell.AttachTo(svc);
  call("MinimizeWindow");
  call("ShowWindow");
  call("HideToTray");
  // Three operations leave four calls, because ShowWindow both shows the window and gives it the
  // focus. ElementsAre checks the order too.
  EXPECT_THAT(shell.window->Calls(), ::testing::ElementsAre("minimise", "show", "focus", "hide"));
  EXPECT_EQ(shell.tray->shows.load(), 1);

  call("RequestClosePrompt");
  auto events = shell.app->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "app:close-request");
  EXPECT_EQ(events[0].data, "close");

  // The flag must still be down after the window operations and the close prompt; only QuitApp may
  // raise it.
  EXPECT_FALSE(shell.allowQuit->load());
  call("QuitApp");
  EXPECT_TRUE(shell.allowQuit->load());
  EXPECT_EQ(shell.app->quitCalls.load(), 1);
}

TEST_F(ServiceCore, QuitSetsTheFlagBeforeTheApplicationIsDestroyed) {
  // Reads the flag at the moment of quitting. After QuitApp has returned, the flag is up whichever
  // step came first, so a check made then could not tell the order.
  struct OrderCheckingApp : testing::FakeShellApp {
    std::shared_ptr<std::atomic<bool>> flag;
    bool flagSetAtQuit = false;
    void QuitOnUiThread() override { flagSetAtQuit = flag->load(); }
  };
  auto app = std::make_shared<OrderCheckingApp>();
  auto allowQuit = std::make_shared<std::atomic<bool>>(false);
  // The fake application and the service must hold the same atomic, or the fake would watch a flag
  // nobody sets.
  app->flag = allowQuit;
  svc.attachRuntime(app, std::make_shared<testing::FakeShellTray>(), std::make_shared<testing::FakeShellWindow>(),
                    allowQuit);
  svc.QuitApp();
  EXPECT_TRUE(app->flagSetAtQuit);
}

TEST_F(ServiceCore, OperationsOfThisAreaAreBoundWithTheirArity) {
  struct Row {
    const char* name;
    size_t arity;
  } rows[] = {{"AppInfo", 0},           {"GetLogDir", 0},          {"MinimizeWindow", 0},     {"ShowWindow", 0},
              {"HideToTray", 0},        {"QuitApp", 0},            {"RequestClosePrompt", 0}, {"DefaultManifestURL", 0},
              {"GetManifestSource", 0}, {"LoadEmbeddedManifest", 0}, {"LoadManifestFromFile", 1},
              {"LoadManifestFromURL", 1}, {"LoadDefaultManifest", 0}, {"GetManifest", 0}, {"ListSuites", 0},
              {"ListComponents", 0},    {"SelectManifestFile", 0}, {"GetJobStates", 0},
              {"AllDownloadsFinishedOK", 0}};
  auto names = svc.OperationNames();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A count of exactly one catches a lost row as well as a repeated one.
    EXPECT_EQ(std::count(names.begin(), names.end(), row.name), 1);
    json tooMany = json::array();
    // The loop includes the arity itself, so it adds one argument too many: one for an arity of 0,
    // two for an arity of 1.
    for (size_t i = 0; i <= row.arity; ++i) tooMany.push_back("x");
    auto r = svc.Call(row.name, tooMany);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Code(), ErrorCode::Invalid);
  }
  auto wrongType = svc.Call("LoadManifestFromFile", json::array({42}));
  ASSERT_FALSE(wrongType.has_value());
  EXPECT_EQ(wrongType.error().Code(), ErrorCode::Invalid);
}

TEST_F(ServiceCore, EmbeddedCatalogueLoadsThroughTheTable) {
  json m = call("LoadEmbeddedManifest");
  // The counts here and below describe the built-in catalogue and have to change together with it.
  EXPECT_EQ(m["components"].size(), 22u);
  EXPECT_EQ(call("GetManifestSource"), "内置样例");
  EXPECT_EQ(call("ListSuites").size(), 15u);
  EXPECT_EQ(call("ListComponents").size(), 22u);
  EXPECT_EQ(call("GetManifest"), m);
}

TEST_F(ServiceCore, ListedComponentsCarryThePluginMarkBesideTheirCatalogueKeys) {
  // Platforms and dependencies are the same for every record, so a difference in the mark can come
  // only from the id or the category.
  auto component = [](const std::string& id, const std::string& category) {
    return json{{"id", id}, {"category", category}, {"platforms", {"windows-x64"}}, {"depends_on", {"idea_kit"}}};
  };
  struct Case {
    const char* id;
    const char* category;
    bool plugin;
  } cases[] = {
      {"helper", "plugin", true},              // by category alone
      {"android_ide_plugin", "", true},        // by id alone
      {"helper_two", "plugins", false},        // the category must match exactly
      {"ide_plugin_extras", "tool", false},    // the id must end with the suffix
      {"_ide_plugin", "center", true},         // an id exactly the suffix
      {"ios_console", "center", false},
  };
  json components = json::array();
  for (const Case& c : cases) components.push_back(component(c.id, c.category));
  fs::path file = tmp / "plugins.json";
  std::ofstream(file) << json{{"manifest_version", 1}, {"components", components}}.dump();
  call("LoadManifestFromFile", {file.string()});

  json listed = call("ListComponents");
  json catalogue = call("GetManifest")["components"];
  ASSERT_EQ(listed.size(), std::size(cases));
  // Records are matched by position, so the listing must also keep the order of the catalogue.
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(cases[i].id);
    EXPECT_EQ(listed[i]["ide_plugin"], cases[i].plugin);
    // Every catalogue key stays as it was; the mark is the only addition.
    json keys = listed[i];
    keys.erase("ide_plugin");
    EXPECT_EQ(keys, catalogue[i]);
  }
}

TEST_F(ServiceCore, TheBuiltInPluginsAreMarkedInTheListing) {
  std::vector<std::string> plugins;
  // No catalogue is loaded first, so the listing has to reach the built-in one by itself.
  for (const json& c : call("ListComponents"))
    if (c.at("ide_plugin").get<bool>()) plugins.push_back(c["id"]);
  EXPECT_THAT(plugins, ::testing::UnorderedElementsAre("android_ide_plugin", "ios_ide_plugin", "harmony_ide_plugin"));
}

// The run asks the store for the layout folder of the record it fetches: only a record of the
// catalogue loaded last, and only when that came from a file, has one.
TEST_F(ServiceCore, OnlyTheCurrentCatalogueFromAFileHasALayoutFolder) {
  fs::create_directories(tmp / "usb");
  const std::string file = (tmp / "usb" / "manifest.json").string();
  std::ofstream(file) << json{{"manifest_version", 1},
                              {"components", {{{"id", "tool"}, {"url", "https://example.invalid/tool.zip"}}}}}
                             .dump();
  auto& store = mv::testing::PartsOf(svc).catalogue;
  // The return type is spelled as a reference on purpose. A plain lambda would return a copy, and
  // the store does not recognise a copy as one of its records.
  auto recordOf = [](const auto& catalogue) -> const manifest::Component& { return catalogue->Components.front(); };

  call("LoadManifestFromFile", {file});
  // Kept across the next load, so that a record of the replaced catalogue can still be asked
  // about.
  const auto fromFile = store.Current();
  // The layout folder is the packages folder beside the manifest. The test never creates it, so
  // this checks the path alone.
  EXPECT_EQ(fs::path(store.LayoutPackagesFor(recordOf(fromFile))), tmp / "usb" / "packages");
  manifest::Component copy = recordOf(fromFile);
  EXPECT_EQ(store.LayoutPackagesFor(copy), "") << "an equal record elsewhere is not the catalogue's";

  // Loading the same file again makes a new catalogue with new records: the old record loses its
  // folder although path and content are unchanged.
  call("LoadManifestFromFile", {file});
  EXPECT_EQ(store.LayoutPackagesFor(recordOf(fromFile)), "") << "a record of a catalogue since replaced";
  EXPECT_NE(store.LayoutPackagesFor(recordOf(store.Current())), "");

  call("LoadEmbeddedManifest");
  // The built-in catalogue is current here, but it came from no file, so there is no folder for
  // packages to lie beside.
  EXPECT_EQ(store.LayoutPackagesFor(recordOf(store.Current())), "");
}

}  // namespace
}  // namespace mv
