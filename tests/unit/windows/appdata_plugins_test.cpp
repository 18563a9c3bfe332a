// IDEA's user plugin folder lives under %APPDATA% on Windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/install/idea_home.h"
#include "base/path_rules.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "unit/windows/win_test_support.h"

namespace mv::testing::win {
namespace {

// Sets APPDATA for one test and puts the old value back.
class AppDataOverride {
 public:
  explicit AppDataOverride(const std::wstring& value) {
    if (const wchar_t* old = ::_wgetenv(L"APPDATA")) old_ = old;
    ::_wputenv((L"APPDATA=" + value).c_str());  // an empty value removes the variable
  }
  ~AppDataOverride() { ::_wputenv((L"APPDATA=" + old_.value_or(L"")).c_str()); }

 private:
  std::optional<std::wstring> old_;
};

TEST(AppDataPlugins, FolderIsUnderAppDataJetBrainsPlugins) {
  AppDataOverride appData(L"C:\\Users\\\u5f20\u4e09\\AppData\\Roaming");  // 张三
  auto folder = platform::UserPluginFolder("IntelliJIdea2024.1");
  ASSERT_TRUE(folder) << folder.error().Message();
  EXPECT_EQ(*folder, "C:\\Users\\张三\\AppData\\Roaming\\JetBrains\\IntelliJIdea2024.1\\plugins");
  auto viaCore = ideahome::defaultUserPluginsDir("IdeaIC2023.3");
  ASSERT_TRUE(viaCore);
  EXPECT_EQ(*viaCore, "C:\\Users\\张三\\AppData\\Roaming\\JetBrains\\IdeaIC2023.3\\plugins");
}

// Without APPDATA the roaming folder under the user's profile is used, in Windows form, and the
// folder step's preview says the same.
TEST(AppDataPlugins, MissingAppDataFallsBackToTheProfilesRoamingFolder) {
  AppDataOverride appData(L"");
  const std::string profile = platform::HomeFolder();
  ASSERT_FALSE(profile.empty());
  const std::string roaming = pathrules::Join({profile, "AppData", "Roaming", "JetBrains"});
  auto folder = platform::UserPluginFolder("IntelliJIdea2024.1");
  ASSERT_TRUE(folder) << folder.error().Message();
  EXPECT_EQ(*folder, roaming + "\\IntelliJIdea2024.1\\plugins");
  auto data = platform::UserIdeDataFolder();
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, roaming);
  const std::string preview = ideahome::previewIDEAUserPluginsPath("C:\\NoSuchRoot", nullptr);
  EXPECT_EQ(preview, roaming + "\\IntelliJIdea*\\plugins");
  EXPECT_EQ(preview.find('/'), std::string::npos) << preview;
}

TEST(AppDataPlugins, PreviewWithAppDataSetNamesIt) {
  AppDataOverride appData(L"C:\\Users\\u\\AppData\\Roaming");
  EXPECT_EQ(ideahome::previewIDEAUserPluginsPath("C:\\NoSuchRoot", nullptr),
            "C:\\Users\\u\\AppData\\Roaming\\JetBrains\\IntelliJIdea*\\plugins");
}

TEST(DriveProbe, DefaultRootNeverProposesTheSystemDrive) {
  // C: always exists and is never proposed; the walk itself is tested with a fake probe.
  EXPECT_TRUE(platform::DriveRootExists('C'));
  const std::string root = platform::DefaultInstallRoot();
  ASSERT_EQ(root.size(), 12u);
  EXPECT_NE(root[0], 'C');
  EXPECT_EQ(root.substr(1), ":\\Morvelant");
}

}  // namespace
}  // namespace mv::testing::win
