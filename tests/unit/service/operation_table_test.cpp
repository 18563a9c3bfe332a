/*
 * Checks the table that maps an operation's name to its handler, first with small tables built
 * inside a test and then through the rows a DownloaderService binds. A call goes in as a name and
 * a JSON array and comes back as a Result, so the tests compare either the JSON answer or the
 * error's code and text. Arity, lane and duplicate names are checked as well, because callers and
 * the choice of worker depend on them. Each test builds its own table or service, so none relies
 * on another having run.
 */
#include "core/service/operation_table.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/service/downloader_service.h"

namespace mv {
namespace {

using nlohmann::json;

TEST(OperationTable, RoutesByNameAndChecksArity) {
  OperationTable table;
  // MV_TRY hands a decoding failure straight back as the handler's own error. The wrong type case
  // below depends on it: [1] has the right count and fails only inside ArgString.
  table.Add("Echo", 1, Lane::Quick, [](DownloaderService&, const json& args) -> Result<json> {
    return json(MV_TRY(ArgString(args, 0)));
  });
  DownloaderService svc("{}");

  auto ok = table.Call(svc, "Echo", json::array({"hi"}));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "hi");

  // Only the unknown name gives NotFound. A call that finds its row but brings a wrong count,
  // shape or type gives Invalid.
  struct Case {
    const char* name;
    const char* op;
    json args;
    ErrorCode code;
  } cases[] = {
      {"unknown operation", "Nope", json::array(), ErrorCode::NotFound},
      {"too few arguments", "Echo", json::array(), ErrorCode::Invalid},
      {"too many arguments", "Echo", json::array({"a", "b"}), ErrorCode::Invalid},
      {"not an array", "Echo", json::object(), ErrorCode::Invalid},
      {"wrong type", "Echo", json::array({1}), ErrorCode::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = table.Call(svc, c.op, c.args);
    // ASSERT ends the test here, because the next line reads error(), which only a failed Result
    // holds.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Code(), c.code);
  }
}

TEST(OperationTable, LibraryExceptionBecomesError) {
  OperationTable table;
  table.Add("Throws", 0, Lane::Quick, [](DownloaderService&, const json&) -> Result<json> {
    // The parser throws on this text. Call has to catch the exception and turn it into an error,
    // or it would escape to the caller.
    return json::parse("{not json");
  });
  DownloaderService svc("{}");
  auto r = table.Call(svc, "Throws", json::array());
  ASSERT_FALSE(r.has_value());
  // The parser knows nothing of operations, so the table must add the name for the message to tell
  // which one failed.
  EXPECT_NE(r.error().Message().find("Throws"), std::string::npos);
}

// Rows bound to member functions decode each argument by its parameter's type and answer
// by the result's: null for void and Result<void>, the value's JSON otherwise.
TEST(OperationTable, BoundRowsDecodeAndAnswerByTheMembersTypes) {
  // The cases share this one service and run in order: the first sets the zip option to true and
  // the second reads it back.
  DownloaderService svc("{}");
  struct Case {
    const char* op;
    json args;
    std::optional<json> answer;   // empty: the call fails with message
    const char* message;
  } cases[] = {
      {"SetConvertDownloadsToZip", json::array({true}), json(nullptr), ""},
      {"GetConvertDownloadsToZip", json::array(), json(true), ""},
      {"SetConvertDownloadsToZip", json::array({"yes"}), std::nullopt, "第 1 个参数必须是布尔值"},
      {"GetJobStates", json::array(), json::array(), ""},
      {"PauseDownloads", json::array(), json(nullptr), ""},
      {"SkipComponent", json::array({42}), std::nullopt, "第 1 个参数必须是字符串"},
      {"StartDownloads", json::array({json::array({"a", 1})}), std::nullopt, "第 1 个参数必须是字符串列表"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args.dump());
    auto r = svc.Call(c.op, c.args);
    // json(nullptr) is a present answer, so a void operation takes this branch. Only the rows with
    // std::nullopt expect a failure.
    if (c.answer) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(*r, *c.answer);
    } else {
      ASSERT_FALSE(r.has_value());
      // The messages count arguments from one, so the argument at index 0 is named as 第 1 个.
      EXPECT_EQ(r.error().Message(), c.message);
      EXPECT_EQ(r.error().Code(), ErrorCode::Invalid);
    }
  }
}

// The page and the hosts call these by name; a lost, renamed or re-shaped row breaks them.
TEST(OperationTable, ServiceBindsExactlyTheFortyThreeOperations) {
  const std::map<std::string, size_t> want = {
      {"AppInfo", 0}, {"GetLogDir", 0}, {"MinimizeWindow", 0}, {"ShowWindow", 0}, {"HideToTray", 0},
      {"QuitApp", 0}, {"RequestClosePrompt", 0},
      {"DefaultManifestURL", 0}, {"GetManifestSource", 0}, {"LoadEmbeddedManifest", 0},
      {"LoadManifestFromFile", 1}, {"LoadManifestFromURL", 1}, {"LoadDefaultManifest", 0}, {"GetManifest", 0},
      {"ListSuites", 0}, {"ListComponents", 0}, {"SelectManifestFile", 0},
      {"GetJobStates", 0}, {"AllDownloadsFinishedOK", 0},
      {"DefaultInstallRoot", 0}, {"GetInstallRoot", 0}, {"SetInstallRoot", 1}, {"ValidateInstallRoot", 1},
      {"SelectInstallDirectory", 1},
      {"SetConvertDownloadsToZip", 1}, {"GetConvertDownloadsToZip", 0},
      {"PreviewInstallPaths", 2}, {"InstallComponent", 1},
      {"StartDownloads", 1}, {"PauseDownloads", 0}, {"ResumeDownloads", 0}, {"SkipComponent", 1},
      {"ListLaunchableInstalled", 0}, {"OpenComponentProgram", 1}, {"OpenComponentFolder", 1},
      {"UpgradeProduct", 1}, {"UninstallProduct", 1},
      {"LocateDeveloperDiskImageDirs", 0}, {"SelectDeveloperDiskImageDirectory", 0},
      {"RememberDeveloperDiskImageDir", 1},
      {"OpenURL", 1}, {"OpenFolder", 1}, {"RevealPath", 1},
  };
  // A std::map drops a repeated key without a word, so a name listed twice above would show here
  // as 42.
  ASSERT_EQ(want.size(), 43u);

  DownloaderService svc("{}");
  const std::vector<std::string> names = svc.OperationNames();
  // The map filled below would hide a repeated name by overwriting its entry, so repeats are
  // looked for first, by comparing sizes.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name bound twice";
  std::map<std::string, size_t> bound;
  // Three arguments exceed the largest arity expected, the 2 of PreviewInstallPaths, so the count
  // check refuses every one of these calls, QuitApp and UninstallProduct included.
  for (const std::string& name : names) {
    // A call with one argument too many names the expected count without running anything.
    auto r = svc.Call(name, json::array({nullptr, nullptr, nullptr}));
    ASSERT_FALSE(r.has_value()) << name;
    // Read without scanf, whose Windows form takes the format's UTF-8 bytes for the code page's.
    const std::string lead = "调用 " + name + " 失败：需要 ";
    const std::string message = r.error().Message();
    // The prefix is tested first, so the index is never past the end; at exactly the end it reads
    // a null character, which is no digit. The cast is needed because isdigit is undefined for
    // negative values, and UTF-8 bytes can be negative as char.
    ASSERT_TRUE(message.starts_with(lead) && std::isdigit(static_cast<unsigned char>(message[lead.size()]))) << message;
    bound[name] = std::stoul(message.substr(lead.size()));
  }
  EXPECT_EQ(bound, want);

  // The operations that can take minutes run on the long lane, so they never hold the
  // workers that the quick ones need.
  const std::set<std::string> wantLong = {
      "InstallComponent",     "UpgradeProduct",      "UninstallProduct",    "LoadManifestFromFile",
      "LoadManifestFromURL",  "LoadDefaultManifest", "LoadEmbeddedManifest", "SelectManifestFile",
      "SelectInstallDirectory", "SelectDeveloperDiskImageDirectory", "LocateDeveloperDiskImageDirs",
      "RememberDeveloperDiskImageDir", "PreviewInstallPaths"};
  std::set<std::string> onLong;
  for (const std::string& name : names)
    if (svc.LaneOf(name) == Lane::Long) onLong.insert(name);
  // Whole sets are compared, so a slow operation left on the quick lane fails, and so does a quick
  // one moved to the long lane.
  EXPECT_EQ(onLong, wantLong);
  // An unknown name still gets a lane, so a caller can queue the call and receive its NotFound
  // error there.
  EXPECT_EQ(svc.LaneOf("NoSuchOperation"), Lane::Quick);
}

TEST(OperationTable, DuplicateNameIsRefusedWhenBuilt) {
  OperationTable table;
  table.Add("Once", 0, Lane::Quick, [](DownloaderService&, const json&) -> Result<json> { return json(1); });
  // The second row differs in arity and lane, so the checks below can tell whether the refused Add
  // changed anything of the first.
  EXPECT_THROW(table.Add("Once", 1, Lane::Long, [](DownloaderService&, const json&) -> Result<json> { return json(2); }),
               std::logic_error);
  EXPECT_EQ(table.Names(), std::vector<std::string>{"Once"});
  EXPECT_EQ(table.Arity("Once"), 0u);
  // A missing row has no arity at all, which must stay distinct from the 0 of an operation without
  // arguments.
  EXPECT_EQ(table.Arity("Never"), std::nullopt);
  EXPECT_EQ(table.LaneOf("Once"), Lane::Quick);
}

TEST(ArgStrings, NullIsEmptyAndMixedListFails) {
  EXPECT_TRUE(ArgStrings(json::array({nullptr}), 0)->empty());
  // The outer array is the argument list and the inner one is argument 0, so two strings come
  // back.
  EXPECT_EQ(ArgStrings(json::array({json::array({"a", "b"})}), 0)->size(), 2u);
  EXPECT_FALSE(ArgStrings(json::array({json::array({"a", 1})}), 0).has_value());
}

}  // namespace
}  // namespace mv
