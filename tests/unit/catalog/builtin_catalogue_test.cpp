/*
 * Holds the catalogue built into the program to its agreed content: header, components, suites,
 * and the hashes of the demo packages. The fixture parses the built-in text anew for each test,
 * and the tests then walk the components and suites, checking each one and counting by category,
 * line or group. The totals are exact, so adding or removing an entry means updating the numbers
 * here too.
 */
#include "core/catalog/builtin_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/download/demozip.h"
#include "core/download/stream_digest.h"
#include "support/temp_dir.h"

namespace mv::manifest {
namespace {

class BuiltinCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = Parse(BuiltinCatalogueText());
    // A fatal failure in SetUp keeps the test body from running on an empty manifest.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
    m = *parsed;
  }
  Manifest m;
};

TEST_F(BuiltinCatalogue, HasTheHeaderAndTheDocsBaseOfTheSiteSetting) {
  EXPECT_EQ(m.ManifestVersion, 1);
  EXPECT_EQ(m.UpdatedAt, "2026-08-15T00:00:00Z");
  EXPECT_EQ(m.MinDownloaderVersion, "0.1.0");
  // Compared with the function, not a literal, so the catalogue must follow the site setting when
  // that changes.
  EXPECT_EQ(m.DocsBase, DefaultDocsBase());
  EXPECT_TRUE(m.SystemDeps.empty());
}

TEST_F(BuiltinCatalogue, ComponentsHaveTheAgreedCategoriesAndPlaceholders) {
  ASSERT_EQ(m.Components.size(), 22u);
  std::map<std::string, int> categories;
  std::set<std::string> ids;
  int withShortcut = 0, noneActions = 0, withDocs = 0;
  for (const Component& c : m.Components) {
    SCOPED_TRACE(c.ID);
    ids.insert(c.ID);
    categories[c.Category]++;
    EXPECT_EQ(c.Platforms, std::vector<std::string>{"windows-x64"});
    EXPECT_EQ(c.Install.Type, "unzip");
    EXPECT_TRUE(c.SourceFile.empty());
    EXPECT_TRUE(c.MD5.empty());
    EXPECT_GT(c.Size, 0);
    ASSERT_EQ(c.GuideSteps.size(), 1u);
    // Components of these four categories are programs, whose single guide step has no action; the
    // others open their folder. By the category counts below that makes 5 + 1 + 1 + 1 = 8
    // programs, the number expected of noneActions.
    bool program = c.Category == "center" || c.Category == "ai-workstation" || c.Category == "tool" || c.Category == "ide";
    EXPECT_EQ(c.GuideSteps[0].Action, program ? "none" : "open_folder");
    noneActions += program;
    withShortcut += c.Shortcut.has_value();
    // The address is optional, but one that is given must be a path from the site's root, starting
    // with a slash.
    if (!c.DocsURL.empty()) {
      EXPECT_EQ(c.DocsURL.front(), '/');
      withDocs++;
    }
    // The IDE is the one component with a real version and download address; the others must keep
    // the placeholder ones.
    if (c.ID == "idea_kit") {
      EXPECT_EQ(c.Version, "2026.2");
      EXPECT_EQ(c.Size, 2040109465);
      EXPECT_EQ(c.TargetDir, "IDEA");
      EXPECT_THAT(c.URL, ::testing::StartsWith("https://download.jetbrains.com/"));
      EXPECT_EQ(c.Shortcut, (Shortcut{"bin/idea64.exe", "IntelliJ IDEA"}));
    } else {
      EXPECT_EQ(c.Version, "placeholder");
      EXPECT_THAT(c.URL, ::testing::HasSubstr("://example.invalid/"));
    }
    if (c.Category == "plugin") {
      EXPECT_EQ(c.DependsOn, std::vector<std::string>{"idea_kit"});
      EXPECT_EQ(c.Size, 15728640);
    }
    if (c.Category == "firmware") {
      EXPECT_EQ(c.Size, 2097152);
      EXPECT_THAT(c.TargetDir, ::testing::StartsWith("Firmware/"));
    }
  }
  // As many distinct ids as components: no id occurs twice.
  EXPECT_EQ(ids.size(), 22u);
  EXPECT_EQ(categories, (std::map<std::string, int>{{"center", 5}, {"ai-workstation", 1}, {"tool", 1}, {"ide", 1},
                                                     {"plugin", 3}, {"docs", 5}, {"firmware", 6}}));
  EXPECT_EQ(withShortcut, 3);
  EXPECT_EQ(noneActions, 8);
  EXPECT_EQ(withDocs, 19);
  // Ids the page's groups, the plugin folder table and the console table name.
  for (const char* id : {"android_console", "ios_console", "ios_offline_console", "harmony_console", "ios_disk_image",
                         "offline-signed-ipa", "vc_redist_bundle", "ai_station", "firmware_flasher", "nimbra_zip",
                         "android_ide_plugin", "ios_ide_plugin", "harmony_ide_plugin"})
    EXPECT_TRUE(ids.contains(id)) << id;
  EXPECT_EQ(m.ComponentByID("ios_console")->TargetDir, "IosConsole");
  EXPECT_EQ(m.ComponentByID("ios_offline_console")->TargetDir, "IosOfflineConsole");
  EXPECT_EQ(m.ComponentByID("ios_disk_image")->TargetDir, "DeveloperDiskImage");
}

// The sample's packages are the demo zips made on the spot for placeholder addresses; each
// one's "sha256" is what its demo zip hashes to, so that a mirror serving those zips passes
// the check. The IDE's own package is not known here and carries none.
TEST_F(BuiltinCatalogue, DemoPackagesCarryTheSha256OfTheirDemoZip) {
  mv::testing::TempDir dir;
  int checked = 0;
  for (const Component& c : m.Components) {
    SCOPED_TRACE(c.ID);
    // A real address must carry no hash, so that nobody takes an unverified value for a checked
    // one.
    if (!demozip::IsPlaceholderURL(c.URL)) {
      EXPECT_EQ(c.SHA256, "");
      continue;
    }
    const std::string zip = dir / (c.ID + ".zip");
    // The zip is made from the component's id and name, so a change to either can call for a new
    // sha256 in the catalogue.
    ASSERT_TRUE(demozip::EnsureDemoZip(zip, c.ID, c.Name));
    auto digests = pkghash::FileDigestsWithProgress(zip, true);
    ASSERT_TRUE(digests) << digests.error().Message();
    EXPECT_EQ(text::AsciiLower(c.SHA256), digests->sha256);
    ++checked;
  }
  // The 22 components less the IDE. Without this count the test would also pass if no address were
  // recognised as a placeholder.
  EXPECT_EQ(checked, 21);
}

TEST_F(BuiltinCatalogue, SuitesCoverEachLineWithOneRecommendation) {
  ASSERT_EQ(m.Suites.size(), 15u);
  std::map<std::string, int> lines, groups, recommended;
  for (const Suite& s : m.Suites) {
    SCOPED_TRACE(s.ID);
    // Must hold before the first line is read below, and it lets each suite count for one line
    // only.
    ASSERT_EQ(s.BusinessLines.size(), 1u);
    lines[s.BusinessLines[0]]++;
    groups[s.Group]++;
    if (s.Recommended) recommended[s.BusinessLines[0]]++;
    // A suite may name only components that the catalogue has.
    for (const std::string& id : s.ComponentIDs) EXPECT_NE(m.ComponentByID(id), nullptr) << id;
  }
  EXPECT_EQ(lines, (std::map<std::string, int>{{"android", 3}, {"ios-usb", 2}, {"ios-offline", 4}, {"harmony", 2},
                                                {"nimbra", 1}, {"devtools", 3}}));
  EXPECT_EQ(groups, (std::map<std::string, int>{{"software", 5}, {"hardware", 6}, {"cloud", 1}, {"devtools", 3}}));
  // A line enters this map only through a recommended suite, so six entries mean that none of the
  // six lines lacks one; the loop below then rules out a second.
  EXPECT_EQ(recommended.size(), 6u);
  for (const auto& [line, count] : recommended) EXPECT_EQ(count, 1) << line;
}

}  // namespace
}  // namespace mv::manifest
