/*
 * Checks how the name stored in an archive entry becomes a path under the destination folder, and
 * which names are refused with PathEscape because they lead out of it or name nothing usable. The
 * other tests pin the quoting and the path cleaning, and on Windows the making of absolute paths.
 * Each is a table of inputs with exact outputs, error texts included.
 */
#include <gtest/gtest.h>

#include "core/archive/entry_path.h"

namespace mv::archives {
namespace {

// The kinds differ on purpose. Zip turns backslashes into slashes first, so ..\evil.txt is
// reported as ../evil.txt, while tar reports the name with its backslash; both refuse it. A name
// that cleans to the destination itself, such as ./, is accepted for zip and refused for tar.
TEST(EntryPath, TargetsAndRefusals) {
  const std::string dest = "/d/out";
  struct {
    const char* name;
    ArchiveKind kind;
    const char* target;  // "" when refused
    const char* error;
  } cases[] = {
      {"a/b.txt", ArchiveKind::Tar, "/d/out/a/b.txt", ""},
      {"./a/b.txt", ArchiveKind::Tar, "/d/out/a/b.txt", ""},
      {"/abs/file.txt", ArchiveKind::Zip, "/d/out/abs/file.txt", ""},
      // Two leading slashes: one is removed, and the join still keeps the destination.
      {"//etc/passwd", ArchiveKind::Zip, "/d/out/etc/passwd", ""},
      {"\\\\server\\share\\x", ArchiveKind::Zip, "/d/out/server/share/x", ""},
      {"C:\\x.txt", ArchiveKind::Zip, "/d/out/C:/x.txt", ""},
      {"a/..", ArchiveKind::Zip, "/d/out", ""},
      {"./", ArchiveKind::Zip, "/d/out", ""},
      {"../evil.txt", ArchiveKind::Tar, "", "illegal path in tar: \"../evil.txt\""},
      {"..\\evil.txt", ArchiveKind::Tar, "", "illegal path in tar: \"..\\\\evil.txt\""},
      {"..\\evil.txt", ArchiveKind::Zip, "", "illegal path in zip: \"../evil.txt\""},
      {"a/../../evil.txt", ArchiveKind::Zip, "", "illegal path in zip: \"a/../../evil.txt\""},
      {"/", ArchiveKind::Tar, "", "illegal path in tar: \"/\""},
      {"./", ArchiveKind::Tar, "", "illegal path in tar: \"./\""},
      {"", ArchiveKind::Zip, "", "illegal path in zip: \"\""},
      {"..", ArchiveKind::Tar, "", "illegal path in tar: .."},
      {"/..", ArchiveKind::Zip, "", "illegal path in zip: .."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = EntryTarget(dest, c.name, c.kind);
    // An empty target marks a refusal. The ASSERTs end the test before a result without a value,
    // or without an error, is read.
    if (*c.target) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, c.target);
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_TRUE(r.error().Is(ErrorCode::PathEscape));
    }
  }
}

// Valid UTF-8 stays readable; a stray byte such as 0xff and a control byte such as 0x01 come out
// as \x escapes.
TEST(EntryPath, QuoteEscapesLikeGo) {
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("tab\there\n"), "\"tab\\there\\n\"");
  EXPECT_EQ(Quote("中文"), "\"中文\"");
  EXPECT_EQ(Quote("\xff" "x\x01"), "\"\\xffx\\x01\"");
}

// In a/../../b the first .. cancels a and the second has nothing left to cancel, so it stays:
// ../b. Under a root it is dropped, so /../x gives /x.
TEST(EntryPath, CleanPath) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"", "."}, {"a//b/./c/", "a/b/c"}, {"/../x", "/x"}, {"a/../../b", "../b"}, {"/a/b/..", "/a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.out);
  }
}

#ifdef _WIN32
// Extraction and zipping start from AbsPath: a drive path must stay the path it names, not
// be taken for a relative one and put under the working folder.
TEST(EntryPath, AbsPathKeepsWindowsDrivePaths) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"C:\\Users\\me\\pkg\\..\\out", "C:/Users/me/out"}, {"D:/Morvelant/cache/", "D:/Morvelant/cache"},
               {"C:\\Temp/mixed\\dir", "C:/Temp/mixed/dir"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(AbsPath(c.in).value(), c.out);
  }
  // The working folder varies, so only the tail, the separators and the drive colon can be
  // checked.
  const std::string relative = AbsPath("sub\\file").value();
  EXPECT_TRUE(relative.ends_with("/sub/file")) << relative;
  EXPECT_EQ(relative.find('\\'), std::string::npos) << relative;
  EXPECT_EQ(relative[1], ':') << "under the working folder's drive: " << relative;
}
#endif

}  // namespace
}  // namespace mv::archives
