/*
 * Checks path handling on made-up paths. The style is passed with each call that depends on it, so
 * Windows and POSIX rules are both tested on whichever platform runs the tests. Tables cover
 * Clean, Rel and the two inside checks, and single calls cover the rest. Join, Rel and the inside
 * checks resolve ".." as Clean does, so a change to Clean's rules is likely to show in their
 * results too.
 */
#include "base/path_rules.h"

#include <gtest/gtest.h>

namespace mv::pathrules {
namespace {

constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;

struct Case {
  const char* input;
  const char* expect;
};

// A ".." cancels the name before it, is dropped at a root and is kept at the start of a relative
// path. "D:" becomes "D:." because it means the current folder of that drive, not its root. In
// "x\..\c:d" the cancelled "x" would leave "c:d", which reads as a drive; the leading ".\"
// prevents that.
TEST(PathRulesClean, WindowsStyle) {
  const Case cases[] = {
      {"D:/Tools//Morvelant/", "D:\\Tools\\Morvelant"},
      {"D:\\", "D:\\"},
      {"D:", "D:."},
      {"", "."},
      {".", "."},
      {"\\", "\\"},
      {"a\\b\\..\\c\\.\\d", "a\\c\\d"},
      {"..\\..\\x", "..\\..\\x"},
      {"\\..\\x", "\\x"},
      {"D:\\Root\\..\\Other", "D:\\Other"},
      {"D:\\a\\b\\..\\..\\..", "D:\\"},
      {"\\\\server\\share\\x\\..", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"x\\..\\c:d", ".\\c:d"},
      {"a/../..", ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Clean(c.input, W), c.expect);
  }
}

// In "a/../.." the first ".." cancels "a" and the second has nothing left to cancel, so it stays.
TEST(PathRulesClean, PosixStyle) {
  const Case cases[] = {
      {"/Tools//Morvelant/", "/Tools/Morvelant"},
      {"/", "/"},
      {"", "."},
      {"a/b/../c/./d", "a/c/d"},
      {"../../x", "../../x"},
      {"/../x", "/x"},
      {"/root/../other", "/other"},
      {"a\\b", "a\\b"},  // a backslash is an ordinary character here
      {"a/../..", ".."},
      {"//x//", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Clean(c.input, P), c.expect);
  }
}

// U+3000 and U+00A0 count as space. Text of blanks alone trims to nothing, which Clean turns into
// ".".
TEST(PathRulesCleanedForm, TrimsUnicodeSpaceThenCleans) {
  EXPECT_EQ(CleanedForm("  D:/Tools//Morvelant/ \t", W), "D:\\Tools\\Morvelant");
  EXPECT_EQ(CleanedForm("\u3000/home/u//Morvelant/\u00a0", P), "/home/u/Morvelant");
  EXPECT_EQ(CleanedForm("   ", P), ".");
}

TEST(PathRulesJoin, BothStyles) {
  EXPECT_EQ(Join({"D:\\Morvelant", "Downloader", "cache"}, W), "D:\\Morvelant\\Downloader\\cache");
  // A separator here would turn a path relative to the drive's current folder into an absolute
  // one.
  EXPECT_EQ(Join("C:", "f", W), "C:f");
  // Plain joining would give two leading backslashes, the start of a network path.
  EXPECT_EQ(Join("\\", "\\x", W), "\\x");
  EXPECT_EQ(Join("D:\\Root", "..\\Other", W), "D:\\Other");
  // Empty elements are skipped; with none left the result is empty, not Clean's ".".
  EXPECT_EQ(Join({"", ""}, W), "");
  EXPECT_EQ(Join({"/home/u", "", "Morvelant/"}, P), "/home/u/Morvelant");
  EXPECT_EQ(Join("/r", "/x", P), "/r/x");
  EXPECT_EQ(Join({"", ""}, P), "");
}

TEST(PathRulesElements, DirBaseExtVolume) {
  EXPECT_EQ(Dir("D:\\a\\b", W), "D:\\a");
  // The root keeps its backslash, since "D:" alone would name the drive's current folder.
  EXPECT_EQ(Dir("D:\\a", W), "D:\\");
  EXPECT_EQ(Dir("D:\\", W), "D:\\");
  EXPECT_EQ(Dir("\\\\srv\\sh\\x", W), "\\\\srv\\sh\\");
  EXPECT_EQ(Dir("\\\\srv\\sh", W), "\\\\srv\\sh");
  EXPECT_EQ(Dir("a", W), ".");
  EXPECT_EQ(Dir("/a/b", P), "/a");
  EXPECT_EQ(Dir("/", P), "/");

  EXPECT_EQ(Base("D:\\a\\b\\", W), "b");
  EXPECT_EQ(Base("D:\\", W), "\\");
  EXPECT_EQ(Base("", W), ".");
  EXPECT_EQ(Base("/a/b//", P), "b");
  EXPECT_EQ(Base("a\\b", P), "a\\b");

  EXPECT_EQ(Ext("x\\pkg.tar.zst", W), ".zst");
  // A dot in a folder name gives no extension. Under POSIX rules the same text is a single name,
  // so its extension runs from the dot through the backslash.
  EXPECT_EQ(Ext("a.b\\c", W), "");
  EXPECT_EQ(Ext("a.b\\c", P), ".b\\c");

  EXPECT_EQ(VolumeName("d:\\root", W), "d:");
  EXPECT_EQ(VolumeName("\\\\srv\\share\\x", W), "\\\\srv\\share");
  // "\\.\" introduces a device path, so "." is not taken for a server name.
  EXPECT_EQ(VolumeName("\\\\.\\x", W), "");
  EXPECT_EQ(VolumeName("d:/root", P), "");

  EXPECT_TRUE(IsAbs("D:\\x", W));
  // A Windows path is absolute when it has both a volume and a root: "\x" lacks the first, "D:x"
  // the second.
  EXPECT_FALSE(IsAbs("\\x", W));
  EXPECT_FALSE(IsAbs("D:x", W));
  EXPECT_TRUE(IsAbs("\\\\srv\\share", W));
  EXPECT_TRUE(IsAbs("/x", P));
  EXPECT_FALSE(IsAbs("x", P));
}

// Windows names compare without case, POSIX names with it. From D:\Root\a to D:\Root\b\c the
// shared part is D:\Root, so the answer is one ".." and then b\c. Rel fails across drives, between
// absolute and relative paths, and from "..\a" to "b", where the name of the current folder would
// have to be known.
TEST(PathRulesRel, TableOfCases) {
  struct RelCase {
    PathStyle style;
    const char* base;
    const char* target;
    const char* expect;  // nullptr: Rel fails
  } cases[] = {
      {W, "D:\\Root", "D:\\Root\\IosConsole", "IosConsole"},
      {W, "D:\\Root", "d:\\root\\IosConsole", "IosConsole"},
      {W, "D:\\Root", "D:\\Root", "."},
      {W, "D:\\Root", "D:\\Other", "..\\Other"},
      {W, "D:\\Root\\a", "D:\\Root\\b\\c", "..\\b\\c"},
      {W, "D:\\", "E:\\x", nullptr},
      {W, "D:\\Root", "Root\\x", nullptr},
      {W, "..\\a", "b", nullptr},
      {W, "a", "b", "..\\b"},
      {P, "/root", "/root/IosConsole", "IosConsole"},
      {P, "/root", "/Root/IosConsole", "../Root/IosConsole"},
      {P, "/root", "/root", "."},
      {P, "/root", "root/x", nullptr},
      {P, "/a/b", "/", "../.."},
      {P, "/", "/x/y", "x/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
    auto rel = Rel(c.base, c.target, c.style);
    if (c.expect) {
      ASSERT_TRUE(rel.has_value()) << rel.error().Message();
      EXPECT_EQ(*rel, c.expect);
    } else {
      EXPECT_FALSE(rel.has_value());
    }
  }
}

// The two checks differ on the parent itself, which is inside but not strictly. Whole names are
// compared: "Idea2" is not below "Idea", and "..cache" is an ordinary name, not a step up.
TEST(PathRulesInside, BothStylesAndBothStrengths) {
  struct InsideCase {
    PathStyle style;
    const char* path;
    const char* parent;
    bool inside;
    bool strictly;
  } cases[] = {
      {W, "D:\\Idea\\plugins", "d:\\idea", true, true},
      {W, "D:\\Idea2", "D:\\Idea", false, false},
      {W, "E:\\x", "D:\\", false, false},
      {W, "D:\\Idea", "D:\\Idea", true, false},
      {W, "D:\\Idea\\..\\Other", "D:\\Idea", false, false},
      {W, "D:\\Idea\\..cache", "D:\\Idea", true, true},
      {W, " ", "D:\\Idea", false, false},
      {P, "/opt/idea/plugins", "/opt/idea", true, true},
      {P, "/opt/Idea/plugins", "/opt/idea", false, false},
      {P, "/opt/idea2", "/opt/idea", false, false},
      {P, "/opt/idea/", "/opt/idea", true, false},
      {P, "/opt/idea/../x", "/opt/idea", false, false},
      {P, "opt/idea/x", "/opt/idea", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.parent);
    EXPECT_EQ(IsInside(c.path, c.parent, c.style), c.inside);
    EXPECT_EQ(IsStrictlyInside(c.path, c.parent, c.style), c.strictly);
  }
}

TEST(PathRulesText, SeparatorsFoldingAndTrim) {
  EXPECT_EQ(ToStyleSeparators("Tools/IDEA", W), "Tools\\IDEA");
  // Unlike Clean, this converts backslashes for POSIX too.
  EXPECT_EQ(ToStyleSeparators("Tools\\IDEA", P), "Tools/IDEA");
  EXPECT_TRUE(text::EqualFold("iOS-MorvelantDev", "ios-morvelantdev"));
  EXPECT_TRUE(text::EqualFold("1.0a", "1.0A"));
  // Simple folding maps one character to one, so "ß" never equals "ss".
  EXPECT_TRUE(text::EqualFold("Straße", "STRASSE") == false);  // simple folding only
  EXPECT_TRUE(text::EqualFold("ÄΣ", "äσ"));
  EXPECT_FALSE(text::EqualFold("1.0", "1.0.0"));
  EXPECT_TRUE(SameName("A", "a", W));
  EXPECT_FALSE(SameName("A", "a", P));
  EXPECT_EQ(text::TrimSpace("\u3000 x y\t\n"), "x y");
  // A byte that is not valid UTF-8 is not space: it stays, and so does the blank behind it.
  EXPECT_EQ(text::TrimSpace("\xff x"), "\xff x");
}

}  // namespace
}  // namespace mv::pathrules
