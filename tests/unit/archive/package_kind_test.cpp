/*
 * Checks how a package's kind is read from its file name or download address, where the zip made
 * from it is placed, and that EnsureZipPackage returns the path unchanged for kinds it does not
 * convert. The name functions work on text alone; only the last test writes files, in a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include "core/archive/package_kind.h"
#include "support/temp_dir.h"

namespace mv::archives {
namespace {

// The extension comes out in lower case while the stem keeps its case, and a double extension such
// as .TAR.XZ is taken whole. Outer blanks and a trailing slash are ignored. The last two rows fix
// the results for an empty name and for slashes alone.
TEST(PackageKind, ExtensionAndStemByName) {
  struct {
    const char* name;
    const char* ext;
    const char* stem;
  } cases[] = {
      {"D:\\pkgs\\Tool-2.0.TAR.XZ", ".tar.xz", "Tool-2.0"},
      {"setup.EXE", ".exe", "setup"},
      {"notes.tar", ".tar", "notes"},
      {"C:\\dir.two\\README", "", "README"},
      {"/cache/pkg.txz", ".txz", "pkg"},
      {"/cache/pkg.tgz", ".tgz", "pkg"},
      {"a.tar.zst", ".tar.zst", "a"},
      {"a.zst", ".zst", "a"},
      {"a.xz", ".xz", "a"},
      {"archive.tar.bz2", ".tar.bz2", "archive"},
      {"  /x/y/Pkg.Zip/  ", ".zip", "Pkg"},
      {"", ".", ""},
      {"///", "", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackageExt(c.name), c.ext);
    EXPECT_EQ(PackageStem(c.name), c.stem);
  }
}

// Query and fragment do not count: pkg.tgz?token=a.zip is a .tar.gz. Unlike PackageExt, this
// spells .tgz and .txz out in full, and it falls back to .zip for an unknown or absent extension.
// Percent escapes are decoded first, so %2Etar%2Ezst is found.
TEST(PackageKind, ExtensionFromURL) {
  struct {
    const char* url;
    const char* ext;
  } cases[] = {
      {"https://h.example/d/pkg.tgz?token=a.zip", ".tar.gz"},
      {"https://h.example/d/pkg.TXZ", ".tar.xz"},
      {"https://h.example/d/pkg.tar.zst#frag", ".tar.zst"},
      {"https://h.example/d/pkg.rar", ".zip"},
      {"https://h.example/d/download", ".zip"},
      {"", ".zip"},
      {"   ", ".zip"},
      {"not a url/file.exe?x=1", ".exe"},
      {"relative/pkg.tar.xz#part", ".tar.xz"},
      {"https://h.example/d/pkg%2Etar%2Ezst", ".tar.zst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(PackageExtFromURL(c.url), c.ext);
  }
}

TEST(PackageKind, SiblingZipSitsBesideThePackage) {
  EXPECT_EQ(SiblingZip("/root/Downloader/cache/android_console-1.2.0.tar.zst"),
            "/root/Downloader/cache/android_console-1.2.0.zip");
  EXPECT_EQ(SiblingZip("pkg.TXZ"), "pkg.zip");
#ifdef _WIN32
  // With Windows' own separator, not in the working folder.
  EXPECT_EQ(SiblingZip("C:\\Morvelant\\Downloader\\cache\\android_console-1.2.0.tar.zst"),
            "C:\\Morvelant\\Downloader\\cache\\android_console-1.2.0.zip");
#endif
}

TEST(PackageKind, EnsureZipPackageLeavesOtherKindsAlone) {
  mv::testing::TempDir dir;
  for (const char* name : {"p.tar.gz", "p.zip", "p.exe", "p.rar"}) {
    SCOPED_TRACE(name);
    std::string path = dir / name;
    // The content is no valid archive, so success shows that the file was not unpacked.
    mv::testing::WriteFile(path, "not read");
    auto r = EnsureZipPackage(path, nullptr);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, path);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "p.zip.partial"));
  // A path of blanks and tabs counts as empty.
  for (const char* blank : {"", "  \t "}) {
    auto r = EnsureZipPackage(blank, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "路径为空");
  }
}

}  // namespace
}  // namespace mv::archives
