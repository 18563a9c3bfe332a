/*
 * Pins how catalogue JSON becomes a Manifest, how a Manifest is edited and how it is written back.
 * The parse tests separate faults that refuse the whole catalogue from those that cost only one
 * patch entry. The edit tests share a sample with a repeated id, because lookups, replacement and
 * removal all act on the first match. The JSON tests feed written text back to the parser and
 * compare whole records, so reader and writer have to agree on what a left-out key means. The last
 * test covers the rewriting of old component ids.
 */
#include "core/catalog/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Records are built with designated initializers that leave most fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mv::manifest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A missing version and a JSON null both read as 0, so they fail with the same message as an
// explicit 0. Any positive number in the table passes, 7 as well as 1.
TEST(ManifestParse, VersionMustBePositive) {
  struct Case {
    const char* text;
    const char* error;  // "" when accepted
  } cases[] = {
      {R"({"manifest_version":1})", ""},
      {R"({"manifest_version":7})", ""},
      {R"({"manifest_version":0})", "unsupported manifest_version: 0"},
      {R"({"manifest_version":-3})", "unsupported manifest_version: -3"},
      {R"({"components":[]})", "unsupported manifest_version: 0"},
      {"null", "unsupported manifest_version: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = Parse(c.text);
    if (std::string(c.error).empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(m.has_value()) << m.error().Message();
    } else {
      ASSERT_FALSE(m.has_value());
      EXPECT_EQ(m.error().Message(), c.error);
    }
  }
}

TEST(ManifestParse, DecodingFailuresAreWrappedWithTheReaderAsCause) {
  // The rows cover broken syntax, values of the wrong JSON type at several depths, and a top level
  // that is a list. 1e30 is a valid JSON number but far too large for an integer size.
  const char* texts[] = {
      "not json",
      R"({"manifest_version":"1"})",
      R"({"manifest_version":1,"components":[{"id":"a","size":1e30}]})",
      R"({"manifest_version":1,"components":[{"id":"a","platforms":"windows-x64"}]})",
      R"({"manifest_version":1,"suites":[{"recommended":"yes"}]})",
      R"({"manifest_version":1,"components":[{"shortcut":[]}]})",
      "[]",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto m = Parse(text);
    ASSERT_FALSE(m.has_value());
    EXPECT_THAT(m.error().Message(), ::testing::StartsWith("parse manifest: json: "));
    // A fatal check, because the next line follows this pointer.
    ASSERT_NE(m.error().Cause(), nullptr);
    // The wrapper may add only its prefix; the rest has to be the cause's own text, unchanged.
    EXPECT_EQ(m.error().Message(), "parse manifest: " + m.error().Cause()->Message());
  }
}

// A "sha256" is optional, but one that is there must be 64 hex digits: anything else could
// only fail the package after its whole download, so the catalogue is refused (and the
// caller keeps the one it had).
TEST(ManifestParse, Sha256IsEmptyOrSixtyFourHexDigits) {
  // The refused rows are derived from these 64 digits. Dropping one gives 63 and adding one gives
  // 65. The rows ending in g and starting with sha256: are still 64 characters long (63 + 1 and 7
  // + 57), so a check of the length alone would let them through.
  const std::string hex64 = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";
  struct Case {
    const char* name;
    std::string sha256;
    bool accepted;
  } cases[] = {
      {"mixed case", hex64, true},
      {"empty", "", true},
      {"too short", hex64.substr(1), false},
      {"too long", hex64 + "0", false},
      {"not hex", hex64.substr(1) + "g", false},
      {"an MD5", "0123456789abcdef0123456789abcdef", false},
      {"spaces around", " " + hex64 + " ", false},
      {"a prefix", "sha256:" + hex64.substr(7), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first component has an empty digest and is valid, so the error has to name the second
    // one, pkg, and not simply the first in the list.
    auto m = Parse(R"({"manifest_version":1,"components":[{"id":"first","sha256":""},{"id":"pkg","sha256":")" +
                   c.sha256 + R"("}]})");
    if (c.accepted) {
      ASSERT_TRUE(m.has_value()) << m.error().Message();
      // The digest is kept as written; its mixed case is not folded.
      EXPECT_EQ(m->Components.at(1).SHA256, c.sha256);
    } else {
      ASSERT_FALSE(m.has_value());
      EXPECT_EQ(m.error().Message(), "parse manifest: component \"pkg\": sha256 is not 64 hexadecimal digits");
      EXPECT_TRUE(m.error().Is(ErrorCode::Invalid));
    }
  }
  // A value of another JSON type is the reader's error, as for any field.
  auto number = Parse(R"({"manifest_version":1,"components":[{"id":"pkg","sha256":12}]})");
  ASSERT_FALSE(number.has_value());
  // Only the field name is looked for, since the rest of the wording belongs to the JSON reader.
  EXPECT_THAT(number.error().Message(), HasSubstr("sha256"));
}

// Patches are judged more mildly than components: a short digest refuses the catalogue when it is
// a component's own, but here it only drops the patch that carries it.
TEST(ManifestParse, PatchesKeepWellFormedEntriesAndDropTheRest) {
  const std::string hex = std::string(64, 'a');
  struct Case {
    const char* name;
    std::string entry;
    bool kept;
  } cases[] = {
      {"complete", R"({"from":"1.0","url":"http://h/p","size":10,"sha256":")" + hex + R"("})", true},
      {"without digest", R"({"from":"1.0","url":"http://h/p","size":10})", true},
      {"unknown key", R"({"from":"1.0","url":"http://h/p","size":1,"level":19})", true},
      {"no from", R"({"url":"http://h/p","size":10})", false},
      {"empty url", R"({"from":"1.0","url":"","size":10})", false},
      {"negative size", R"({"from":"1.0","url":"http://h/p","size":-1})", false},
      {"short digest", R"({"from":"1.0","url":"http://h/p","sha256":"abc"})", false},
      {"size as text", R"({"from":"1.0","url":"http://h/p","size":"10"})", false},
      {"not an object", R"("1.0")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good neighbour shows that one bad entry costs only itself.
    auto m = Parse(R"({"manifest_version":1,"components":[{"id":"jdk","version":"2.0","sha256":")" + hex +
                   R"(","patches":[)" + c.entry + R"(,{"from":"0.9","url":"http://h/q","size":5}]}]})");
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    const std::vector<Patch>& patches = m->Components.at(0).Patches;
    // The tested entry stands before the neighbour, so a kept one makes two patches and a dropped
    // one leaves one. The neighbour is back() in both cases.
    ASSERT_EQ(patches.size(), c.kept ? 2u : 1u);
    // Comparing the whole record also shows that a patch without a digest gets an empty one, not
    // the component's.
    EXPECT_EQ(patches.back(), (Patch{.From = "0.9", .URL = "http://h/q", .Size = 5}));
    // The component's own digest must survive whatever happens to its patches.
    EXPECT_EQ(m->Components.at(0).SHA256, hex);
  }
  // A "patches" value that is no list is ignored like an unknown key, not a failed load.
  auto odd = Parse(R"({"manifest_version":1,"components":[{"id":"jdk","patches":{"from":"1"}}]})");
  ASSERT_TRUE(odd.has_value()) << odd.error().Message();
  EXPECT_TRUE(odd->Components.at(0).Patches.empty());
}

TEST(ManifestJson, PatchesRoundTripAndAreOmittedWhenThereAreNone) {
  auto m = Parse(R"({"manifest_version":1,"components":[{"id":"a"},{"id":"b","patches":[
    {"from":"1","url":"http://h/1","size":3,"sha256":")" + std::string(64, 'b') + R"("},
    {"from":"2","url":"http://h/2","size":4}]}]})");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  // Parentheses matter here: with braces nlohmann::json can build a one-element array around the
  // manifest instead of converting it.
  const nlohmann::json j(*m);
  EXPECT_FALSE(j["components"][0].contains("patches"));
  EXPECT_FALSE(j["components"][1]["patches"][1].contains("sha256"));
  auto again = Parse(j.dump());
  ASSERT_TRUE(again.has_value());
  // Equality shows that the keys left out on writing read back as the same defaults.
  EXPECT_EQ(*again, *m);
}

TEST(ManifestParse, ReadsEveryFieldIgnoringKeyCaseAndUnknownKeys) {
  // Manifest_Version, ID, Type, SHA256 and Recommended are spelled in another case than in the
  // other tests and must still be found. The md5 value abc is accepted, so the strict digest form
  // applies to sha256 and not to md5.
  auto m = Parse(R"({
    "Manifest_Version": 2, "updated_at": "2026-08-15T00:00:00Z", "min_downloader_version": "0.1.0",
    "docs_base": "https://docs.test", "system_deps": [{"id":"d","name":"n","check":"c","install_url":"u","guide":"g"}],
    "components": [{
      "ID": "c1", "name": "N", "description": "D", "category": "plugin", "platforms": ["linux","windows-x64"],
      "version": "1.0", "url": "https://x/p.zip", "md5": "abc", "size": 9007199254740993,
      "install": {"Type": "manual_link"}, "target_dir": "Plugins/x", "depends_on": ["idea_kit"],
      "shortcut": {"exe": "bin/a.exe", "name": "A"}, "guide_steps": [{"title":"t","body":"b","action":"none"}],
      "docs_url": "/p", "_source_file": "src.json",
      "SHA256": "0123456789ABCDEFabcdef0123456789abcdef0123456789ABCDEF0123456789", "unknown": "ignored"
    }],
    "suites": [{"id":"s","name":"S","description":"SD","business_lines":["ios-usb"],"component_ids":["c1"],
                "group":"software","docs_url":"/s","Recommended":true}]
  })");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  EXPECT_EQ(m->ManifestVersion, 2);
  EXPECT_EQ(m->DocsBase, "https://docs.test");
  // The size checks are fatal because the lines after them index into the lists.
  ASSERT_EQ(m->SystemDeps.size(), 1u);
  EXPECT_EQ(m->SystemDeps[0].InstallURL, "u");
  ASSERT_EQ(m->Components.size(), 1u);
  const Component& c = m->Components[0];
  EXPECT_EQ(c.ID, "c1");
  // This is 2^53 + 1, which a double cannot hold. Reading the size by way of floating point would
  // give 9007199254740992.
  EXPECT_EQ(c.Size, 9007199254740993);
  EXPECT_EQ(c.Install.Type, "manual_link");
  ASSERT_TRUE(c.Shortcut.has_value());
  EXPECT_EQ(c.Shortcut->Exe, "bin/a.exe");
  EXPECT_THAT(c.DependsOn, ElementsAre("idea_kit"));
  EXPECT_EQ(c.GuideSteps.at(0).Action, "none");
  EXPECT_EQ(c.SourceFile, "src.json");
  EXPECT_EQ(c.SHA256, "0123456789ABCDEFabcdef0123456789abcdef0123456789ABCDEF0123456789");
  ASSERT_EQ(m->Suites.size(), 1u);
  EXPECT_TRUE(m->Suites[0].Recommended);
  EXPECT_EQ(m->Suites[0].Group, "software");
}

// The id a occurs twice with different names, so a test can tell which one was touched. The suites
// s1 and S1 differ only in case, which exposes a lookup that ignores it.
Manifest sampleForEdits() {
  Manifest m;
  m.ManifestVersion = 1;
  m.Components = {{.ID = "a", .Name = "first a"}, {.ID = "b"}, {.ID = "a", .Name = "second a"}};
  m.Suites = {{.ID = "s1"}, {.ID = "S1"}};
  return m;
}

TEST(ManifestEdits, LookupsAreExactAndReturnTheFirstMatch) {
  Manifest m = sampleForEdits();
  ASSERT_NE(m.ComponentByID("a"), nullptr);
  EXPECT_EQ(m.ComponentByID("a")->Name, "first a");
  EXPECT_EQ(m.ComponentByID("A"), nullptr);
  // The lookup gives access to the stored record, not a copy, so a change made through it shows in
  // the list.
  m.ComponentByID("b")->Name = "changed";
  EXPECT_EQ(m.Components[1].Name, "changed");
  // Compares addresses, not values: the result must be the element of the list itself. Such a
  // pointer should not be kept across edits that add or remove entries.
  EXPECT_EQ(m.SuiteByID("S1"), &m.Suites[1]);
  EXPECT_EQ(m.SuiteByID("s2"), nullptr);
}

TEST(ManifestEdits, UpsertReplacesFirstInPlaceOrAppends) {
  Manifest m = sampleForEdits();
  // The new record takes the first slot and the count stays 3. The second a is left alone, so an
  // upsert does not clear away duplicates.
  m.UpsertComponent({.ID = "a", .Name = "new a"});
  ASSERT_EQ(m.Components.size(), 3u);
  EXPECT_EQ(m.Components[0].Name, "new a");
  EXPECT_EQ(m.Components[2].Name, "second a");
  m.UpsertComponent({.ID = "c"});
  ASSERT_EQ(m.Components.size(), 4u);
  EXPECT_EQ(m.Components[3].ID, "c");
}

TEST(ManifestEdits, RemoveTakesOnlyTheFirstAndKeepsOrder) {
  Manifest m = sampleForEdits();
  // An unknown id is reported by the return value and leaves the list as it was.
  EXPECT_FALSE(m.RemoveComponent("zz"));
  EXPECT_EQ(m.Components.size(), 3u);
  EXPECT_TRUE(m.RemoveComponent("a"));
  // One a is gone and the later one remains, so removing every copy would take repeated calls.
  ASSERT_EQ(m.Components.size(), 2u);
  EXPECT_EQ(m.Components[0].ID, "b");
  EXPECT_EQ(m.Components[1].Name, "second a");
}

// An entry without platforms is left out rather than taken as fit for all, and Windows-x64 fails
// because case counts. One exact match among several platforms is enough.
TEST(ManifestEdits, FilterWindowsKeepsExactPlatformMatchesInOrder) {
  Manifest m;
  m.Components = {{.ID = "none"},
                  {.ID = "capital", .Platforms = {"Windows-x64"}},
                  {.ID = "second", .Platforms = {"linux-x64", "windows-x64"}},
                  {.ID = "only", .Platforms = {"windows-x64"}}};
  std::vector<std::string> ids;
  for (const Component& c : m.FilterWindows()) ids.push_back(c.ID);
  EXPECT_THAT(ids, ElementsAre("second", "only"));
}

// Three forms have to be kept apart in the output: a key that is missing, a list written as null,
// and a plain value written even when it is empty or zero, such as install and size.
TEST(ManifestJson, OmitsEmptyOptionalKeysAndWritesAbsentListsAsNull) {
  Component bare{.ID = "x"};
  nlohmann::json j = bare;
  EXPECT_FALSE(j.contains("shortcut"));
  EXPECT_FALSE(j.contains("_source_file"));
  EXPECT_TRUE(j.at("platforms").is_null());
  EXPECT_TRUE(j.at("depends_on").is_null());
  EXPECT_EQ(j.at("install"), nlohmann::json({{"type", ""}}));
  EXPECT_EQ(j.at("size"), 0);

  // Designated initializers have to follow the order in which the fields are declared, so a new
  // field must go in at its own place.
  Component full{.ID = "y", .Shortcut = Shortcut{"a.exe", "A"}, .SourceFile = "f"};
  nlohmann::json k = full;
  EXPECT_EQ(k.at("shortcut"), nlohmann::json({{"exe", "a.exe"}, {"name", "A"}}));
  EXPECT_EQ(k.at("_source_file"), "f");

  Suite plain{.ID = "s"};
  nlohmann::json s = plain;
  EXPECT_FALSE(s.contains("recommended"));
  EXPECT_FALSE(s.contains("group"));
  EXPECT_FALSE(s.contains("docs_url"));
  // The flag is written only when it is true; a missing key therefore means false.
  plain.Recommended = true;
  EXPECT_EQ(nlohmann::json(plain).at("recommended"), true);
}

TEST(ManifestJson, RoundTripsThroughParse) {
  // The component has no depends_on, which is written as null, so the parser must accept null as
  // an empty list for the round trip to hold.
  auto m = Parse(R"({"manifest_version":1,"components":[{"id":"a","platforms":["windows-x64"],
    "shortcut":{"exe":"","name":""},"guide_steps":[{"title":"t"}]}],"suites":[{"id":"s","group":"cloud"}]})");
  ASSERT_TRUE(m.has_value());
  auto again = Parse(nlohmann::json(*m).dump());
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_EQ(*again, *m);
  // A shortcut with an empty exe and name is still present. Writing it as absent would lose the
  // difference.
  EXPECT_TRUE(again->Components[0].Shortcut.has_value());
}

TEST(ProductIds, LegacyIdsAreRewrittenEverywhereTheyNameAComponent) {
  EXPECT_EQ(productid::Canonical("phone_lab"), "ai_station");
  // The match is exact: another case is not the old id, and an id that is not an old one comes
  // back unchanged.
  EXPECT_EQ(productid::Canonical("Phone_Lab"), "Phone_Lab");
  EXPECT_EQ(productid::Canonical("ios_console"), "ios_console");

  // The old id is placed in each kind of field. It must change where it names a component: in the
  // component's id, in depends_on and in a suite's component list. It must stay in target_dir,
  // which is a folder, and in the suite's own id.
  Manifest m;
  m.Components = {{.ID = "phone_lab", .TargetDir = "phone_lab", .DependsOn = {}},
                  {.ID = "x", .DependsOn = {"phone_lab", "idea_kit"}}};
  m.Suites = {{.ID = "phone_lab", .ComponentIDs = {"phone_lab", "ai_station"}}};
  manifestdir::NormalizeProductIDs(&m);
  EXPECT_EQ(m.Components[0].ID, "ai_station");
  EXPECT_EQ(m.Components[0].TargetDir, "phone_lab");
  EXPECT_THAT(m.Components[1].DependsOn, ElementsAre("ai_station", "idea_kit"));
  EXPECT_EQ(m.Suites[0].ID, "phone_lab");
  // Rewriting does not merge entries: old and new id in one list become the same id twice.
  EXPECT_THAT(m.Suites[0].ComponentIDs, ElementsAre("ai_station", "ai_station"));
  // Null is accepted and does nothing; the test passes if the call returns.
  manifestdir::NormalizeProductIDs(nullptr);
}

}  // namespace
}  // namespace mv::manifest
