/*
 * Checks how an IDEA installation is found below the install root and how its per-user plugin
 * folder follows from it. The search yields a home folder, its product-info.json gives the data
 * directory name or the parts to guess one, and idea.properties may replace the resulting path.
 * ideaPluginsDir goes through these steps and creates the folder, while the preview merely names
 * it. The tests build small trees on disk and redirect the home folder and XDG_DATA_HOME, so the
 * expected paths do not depend on the user's own profile.
 */
#include "core/install/idea_home.h"

#include <gtest/gtest.h>

#include "core/catalog/manifest.h"
#include "unit/install/temp_tree.h"

namespace fs = std::filesystem;

namespace mv::ideahome {
namespace {

using testing::ScopedEnv;
using testing::ScopedHome;
using testing::TempTree;

// A minimal IDEA installation as its Linux archive unpacks it.
std::string makeIdea(const TempTree& t, const std::string& rel, const std::string& productInfo) {
  t.file(rel + "/bin/idea.sh", "#!/bin/sh\n");
  // An empty productInfo writes no file at all, which is how tests get a home that is recognised
  // but has no product information.
  if (!productInfo.empty()) t.file(rel + "/product-info.json", productInfo);
  return t.path(rel);
}

// A launcher file in bin is enough by itself. Without one, bin and lib must both exist, even if
// empty. A folder that merely bears a launcher's name does not count.
TEST(IdeaHomeRecognition, LaunchersOrBinAndLib) {
  TempTree t;
  struct Case {
    const char* name;
    std::function<void()> build;
    bool home;
  } cases[] = {
      {"idea64.exe", [&] { t.file("a/bin/idea64.exe"); }, true},
      {"idea launcher", [&] { t.file("b/bin/idea"); }, true},
      {"empty bin and lib", [&] { t.dir("c/bin"); t.dir("c/lib"); }, true},
      {"bin alone", [&] { t.dir("d/bin"); }, false},
      {"launcher that is a folder", [&] { t.dir("e/bin/idea64.exe"); }, false},
  };
  // Matches the cases by index. Each case has a folder of its own, so what one builds cannot make
  // another pass.
  const char* folders[] = {"a", "b", "c", "d", "e"};
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].name);
    cases[i].build();
    EXPECT_EQ(isIDEAHome(t.path(folders[i])), cases[i].home);
  }
}

TEST(IdeaHomeSearch, FindsTheHomeTwoLevelsBelowTheTargetFolderInNameOrder) {
  TempTree t;
  const std::string root = t.dir("R");
  makeIdea(t, "R/IDEA/idea-IC-241.1", "");
  makeIdea(t, "R/IDEA/idea-IC-242.1", "");
  auto home = ideaHomeUnder(root, nullptr);
  ASSERT_TRUE(home) << home.error().Message();
  // With two homes side by side the first by name wins, so 241.1 is returned and not the newer
  // 242.1.
  EXPECT_EQ(*home, t.path("R/IDEA/idea-IC-241.1"));

  // The catalogue's idea_kit target_dir moves the first candidate.
  manifest::Manifest catalogue;
  manifest::Component idea;
  idea.ID = "idea_kit";
  idea.TargetDir = "Tools/JB";
  catalogue.Components.push_back(idea);
  makeIdea(t, "R/Tools/JB/ideaIU", "");
  // The two homes under R/IDEA are still there, so this result shows that the catalogue's folder
  // takes precedence over them.
  EXPECT_EQ(ideaHomeUnder(root, &catalogue).value_or(""), t.path("R/Tools/JB/ideaIU"));
}

TEST(IdeaHomeSearch, LinkedFoldersAreNotSearched) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem cannot make links with MinGW; junctions are tested in unit/windows";
#endif
  TempTree t;
  makeIdea(t, "elsewhere/idea", "");
  t.dir("R/IDEA");
  t.link("R/IDEA/linked", t.path("elsewhere/idea"));
  // The link's target is a complete home that would be recognised if the search followed it, and
  // R/IDEA holds nothing else.
  EXPECT_FALSE(ideaHomeUnder(t.path("R"), nullptr));
}

TEST(IdeaHomeSearch, ErrorsNameTheLastFolderTried) {
  TempTree t;
  const std::string root = t.dir("R");
  // There is no R/IDEA here, so the search falls back to the folders directly in the root, and zz
  // is the last one it can name in the cause.
  t.dir("R/zz");
  auto missing = ideaHomeUnder(root, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("未找到 IDEA 安装目录（请先安装 IDEA 开发环境，或确认安装目录下已有 IDEA）："));
  ASSERT_NE(missing.error().Cause(), nullptr);
  EXPECT_EQ(missing.error().Cause()->Message(), "在 " + t.path("R/zz") + " 下未找到 bin/idea 可执行文件");
  // An empty root and a folder that does not exist have messages of their own, so the user is not
  // told to install IDEA when the path is the problem.
  EXPECT_EQ(ideaHomeUnder("", nullptr).error().Message(), "请先设置安装目录");
  EXPECT_EQ(findIDEAHome(t.path("none")).error().Message(), t.path("none") + " 不存在");
}

// The version is cut to its first two parts, so 2024.1.3 gives 2024.1, and a single part stays as
// it is. "IC" and "IdeaIC" in any of the tested spellings choose the IdeaIC prefix; an empty code
// falls back to IntelliJIdea. Without a version there is nothing to build a name from, and the
// result is empty.
TEST(IdeaProductInfo, DataDirectoryNameAndItsGuess) {
  struct Case {
    const char* version;
    const char* code;
    const char* expect;
  } cases[] = {
      {"2024.1.3", "IU", "IntelliJIdea2024.1"}, {"2024.1.3", "ic", "IdeaIC2024.1"},
      {"2024.1", "IdeaIC", "IdeaIC2024.1"},     {"2025", "", "IntelliJIdea2025"},
      {" 2023.3 ", " IC ", "IdeaIC2023.3"},     {"", "IC", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ideaProductInfo info{"", c.version, c.code};
    EXPECT_EQ(guessDataDirectoryName(&info), c.expect);
  }
  EXPECT_EQ(guessDataDirectoryName(nullptr), "");
}

TEST(IdeaProductInfo, ReadingPrefersTheTopFileAndReportsParseErrors) {
  TempTree t;
  // The nested location is read when there is no file at the top. The key "Version" is matched
  // despite its capital letter, and the unknown key "x" is skipped.
  t.file("a/Contents/Resources/product-info.json", R"({"dataDirectoryName":"IdeaIC2024.1","Version":"2024.1","x":[1]})");
  auto mac = readIDEAProductInfo(t.path("a"));
  ASSERT_TRUE(mac) << mac.error().Message();
  EXPECT_EQ(mac->DataDirectoryName, "IdeaIC2024.1");
  EXPECT_EQ(mac->Version, "2024.1");

  // A broken file at the top is an error, although the nested one is valid: the second location
  // serves for a missing file, not for an unreadable one.
  t.file("b/product-info.json", "{not json");
  t.file("b/Contents/Resources/product-info.json", R"({"dataDirectoryName":"X"})");
  EXPECT_FALSE(readIDEAProductInfo(t.path("b")));
  EXPECT_FALSE(readIDEAProductInfo(t.path("c")));
}

class IdeaPluginsFolder : public ::testing::Test {
 protected:
  // Has to stay the first member, because the initialiser of home already creates a folder in it.
  TempTree t;
  ScopedHome home{t.dir("home")};
  // Unset, so that a value inherited from the machine running the tests does not move the expected
  // folder.
  ScopedEnv xdg{"XDG_DATA_HOME", nullptr};

  std::string userPlugins(const std::string& name) const { return testing::userPluginsFolder(t.path("home"), name); }
};

TEST_F(IdeaPluginsFolder, DefaultsToIdeasPerUserDataFolder) {
  const std::string ideaHome = makeIdea(t, "R/IDEA/idea-IC", R"({"dataDirectoryName":"IdeaIC2024.1"})");
  EXPECT_EQ(resolveIDEAUserPluginsDir(ideaHome).value_or(""), userPlugins("IdeaIC2024.1"));
#ifndef _WIN32  // XDG_DATA_HOME is Linux's; Windows has %APPDATA%, which ScopedHome sets
  ScopedEnv custom("XDG_DATA_HOME", t.path("data").c_str());
  // With the variable set, its folder takes the place of the one below the home folder.
  EXPECT_EQ(resolveIDEAUserPluginsDir(ideaHome).value_or(""), t.path("data/JetBrains/IdeaIC2024.1"));
#endif

  auto created = ideaPluginsDir(t.path("R"), nullptr);
  ASSERT_TRUE(created) << created.error().Message();
  // resolveIDEAUserPluginsDir just works out the path; this call starts from the install root and
  // has to leave the folder on disk.
  EXPECT_TRUE(fs::is_directory(*created));
}

// The last matching line wins, quotes are stripped and the path is cleaned, so "/opt/p//x/"
// becomes /opt/p/x. The key must be followed directly by "=", and a value that is empty or lies
// inside the IDEA home is ignored in favour of the default. The line of 70000 characters stops the
// reading: "/lost" would otherwise win as the later line, but "/kept" stays.
TEST_F(IdeaPluginsFolder, IdeaPropertiesOverride) {
  struct Case {
    const char* name;
    std::string properties;
    std::string expect;  // "" : the default folder
  } cases[] = {
      {"user.home", "idea.plugins.path=${user.home}/.ideaplugins\n", t.path("home/.ideaplugins")},
      {"quoted, later line wins", "idea.plugins.path=/first\n  idea.plugins.path=\"/opt/p//x/\"  \r\n", testing::SystemPath("/opt/p/x")},
      {"inside the IDEA home", "idea.plugins.path=${idea.home.path}/plugins\n", ""},
      {"commented", "#idea.plugins.path=/x\n", ""},
      {"blank before equals", "idea.plugins.path = /x\n", ""},
      {"colon separator", "idea.plugins.path:/x\n", ""},
      {"empty value", "idea.plugins.path=''\n", ""},
      {"overlong line ends reading", "idea.plugins.path=/kept\n" + std::string(70000, 'a') + "\nidea.plugins.path=/lost\n",
       testing::SystemPath("/kept")},
  };
  const std::string fallback = userPlugins("IdeaIC2024.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate home per case, named after the case, keeps one case's idea.properties away from
    // the next.
    const std::string ideaHome = makeIdea(t, std::string("ideas/") + c.name, R"({"dataDirectoryName":"IdeaIC2024.1"})");
    t.file(std::string("ideas/") + c.name + "/bin/idea.properties", c.properties);
    EXPECT_EQ(resolveIDEAUserPluginsDir(ideaHome).value_or("error"), c.expect.empty() ? fallback : c.expect);
  }
}

TEST_F(IdeaPluginsFolder, FailuresCarryTheirMessages) {
  const std::string noInfo = makeIdea(t, "noinfo", "");
  auto unreadable = resolveIDEAUserPluginsDir(noInfo);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().Message().starts_with("无法读取 IDEA 产品信息（product-info.json）："));

  // A product code without a version is not enough to guess a name, so the missing field is
  // reported.
  const std::string noName = makeIdea(t, "noname", R"({"productCode":"IC"})");
  EXPECT_EQ(resolveIDEAUserPluginsDir(noName).error().Message(), "product-info.json 缺少 dataDirectoryName");

  // No dataDirectoryName here either, but version and code together give one: 2024.2.1 with IU
  // becomes IntelliJIdea2024.2.
  const std::string guessed = makeIdea(t, "guessed", R"({"version":"2024.2.1","productCode":"IU"})");
  EXPECT_EQ(resolveIDEAUserPluginsDir(guessed).value_or(""), userPlugins("IntelliJIdea2024.2"));

  // The plugin folder cannot be created where a file stands.
  makeIdea(t, "R/IDEA", R"({"dataDirectoryName":"IdeaIC2024.1"})");
  // Puts a plain file where the plugin path needs a folder to pass through. The levels above it
  // are made first, because an ofstream creates no folders.
  const std::string blocker = fs::path(userPlugins("IdeaIC2024.1")).parent_path().string();
  fs::create_directories(fs::path(blocker).parent_path());
  std::ofstream(blocker) << "blocker";
  auto blocked = ideaPluginsDir(t.path("R"), nullptr);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Message().starts_with("无法创建 IDEA 用户插件目录："));
}

// Without an installation the version is unknown, so the answer is a pattern ending in "*". Once a
// home exists the real name appears, and the last check makes sure that previewing did not create
// the folder.
TEST_F(IdeaPluginsFolder, PreviewWithAndWithoutIdea) {
  EXPECT_EQ(previewIDEAUserPluginsPath(t.path("R"), nullptr), userPlugins("IntelliJIdea*"));
#ifndef _WIN32  // the "~" pattern stands for a missing $HOME; Windows always has a profile
  {
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(previewIDEAUserPluginsPath(t.path("R"), nullptr), "~/.local/share/JetBrains/IntelliJIdea*");
  }
#endif
  makeIdea(t, "R/IDEA/idea-IC", R"({"dataDirectoryName":"IdeaIC2024.1"})");
  EXPECT_EQ(previewIDEAUserPluginsPath(t.path("R"), nullptr), userPlugins("IdeaIC2024.1"));
  EXPECT_FALSE(fs::exists(userPlugins("IdeaIC2024.1")));
}

// Folders whose names are not ASCII (under a user folder such as "C:\\Users\\张伟") are searched,
// read and created under their own names.
TEST(IdeaNonAsciiFolders, HomeSearchAndPluginFolderKeepTheirNames) {
  TempTree t;
  makeIdea(t, "根 ü/IDEA/idea-IC-张", R"({"dataDirectoryName":"IdeaIC2024.1"})");
  ScopedHome home{t.dir("家 张伟")};
  auto found = ideaHomeUnder(t.path("根 ü"), nullptr);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(*found, t.path("根 ü/IDEA/idea-IC-张"));

  auto created = ideaPluginsDir(t.path("根 ü"), nullptr);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(*created, testing::userPluginsFolder(t.path("家 张伟"), "IdeaIC2024.1"));
  EXPECT_TRUE(fs::is_directory(testing::Utf8Path(*created)));
}

// Text put in for a variable is not searched again: an IDEA home that itself contains
// "${user.home}" keeps it as it stands. A variable that is not known is left in place, and a
// backslash counts as a path separator.
TEST(IdeaPropertyVars, OnePassWithoutRescanning) {
  ScopedHome home("/home/u");
  using testing::SystemPath;
  EXPECT_EQ(expandIdeaPropertyVars("${idea.home.path}/a:${user.home}/b", "/opt/idea"), SystemPath("/opt/idea/a:/home/u/b"));
  EXPECT_EQ(expandIdeaPropertyVars("${idea.home.path}", "/x/${user.home}"), SystemPath("/x/${user.home}"));
  EXPECT_EQ(expandIdeaPropertyVars("${unknown}\\p", "/i"), SystemPath("${unknown}/p"));
}

}  // namespace
}  // namespace mv::ideahome
