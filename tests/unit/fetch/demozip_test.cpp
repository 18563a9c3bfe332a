/*
 * Checks which addresses count as placeholders and what the small demo zip contains. EnsureDemoZip
 * writes each archive inside a temporary folder, and readZip opens it again through libzip, so the
 * tests judge entry names, texts and compression as a zip reader sees them.
 */
#include <zip.h>

#include <gtest/gtest.h>

#include "core/download/demozip.h"
#include "temp_dir.h"

namespace mv::demozip {
namespace {

using testing_fetch::readAll;
using testing_fetch::TempDir;
using testing_fetch::writeAll;

// The host alone decides: case, a port, a trailing dot and subdomains do not prevent a match,
// while the path, query and user part cannot cause one. The reserved name must start the host or
// follow a dot, so downloads.myexample.com is an ordinary host although it ends in example.com.
TEST(DemoZipTest, PlaceholderURLs) {
  struct Case {
    const char* url;
    bool placeholder;
  } cases[] = {
      {"https://example.invalid/pkg/ios_console.zip", true},
      {"https://CDN.Example.INVALID/a.tar.zst", true},
      {"http://example.com/x.zip", true},
      {"https://a.b.EXAMPLE.com:8443/x.zip", true},
      {"https://example.com./x.zip", true},  // the fully qualified name of the same host
      {"example.invalid/x.zip", true},       // no scheme: the fetch would guess one
      {"https://downloads.example.org/x.zip", false},
      {"https://example.co/x.zip", false},
      // A real host whose name or address merely contains the reserved names.
      {"https://downloads.myexample.com/jdk/jdk-17.zip", false},
      {"https://example.com.evil.net/x.zip", false},
      {"https://real.host/download?mirror=example.com", false},
      {"https://real.host/example.invalid/x.zip", false},
      {"https://example.com@real.host/x.zip", false},  // the user part, not the host
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsPlaceholderURL(c.url), c.placeholder);
  }
}

struct Entry {
  std::string name, text;
  zip_uint16_t method;
};

// Answers an empty list when the archive does not open, so a damaged file shows up as a wrong
// entry count in the caller.
std::vector<Entry> readZip(const std::string& path) {
  std::vector<Entry> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    std::string text(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, text.data(), st.size);
    zip_fclose(f);
    // st.name points into memory the archive owns, so it has to be copied into the entry before
    // zip_discard frees it.
    out.push_back({st.name, text, st.comp_method});
  }
  zip_discard(za);
  return out;
}

TEST(DemoZipTest, WritesTheTwoEntriesDeterministically) {
  TempDir tmp;
  struct Case {
    const char* id;
    const char* name;
    const char* marker;
  } cases[] = {
      {"idea_kit", "IDEA 开发环境", "idea_kit.placeholder.txt"},
      {"vendor/tool", "Tool", "vendor-tool.placeholder.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Downloader/cache does not exist yet in the fresh folder, so EnsureDemoZip has to create the
    // parents too.
    auto path = (tmp.path() / "Downloader" / "cache" / (std::string("x-") + c.marker + ".zip")).string();
    ASSERT_TRUE(EnsureDemoZip(path, c.id, c.name));
    auto entries = readZip(path);
    // Stops the test before the indexing below could run past a short list.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "README-Morvelant.txt");
    EXPECT_EQ(entries[0].text, std::string("Morvelant demo package for ") + c.name + " (" + c.id +
                                   ").\nReplace URL in manifest with real CDN for production.\n");
    // The slash of vendor/tool becomes a dash in the entry name, while the README text keeps the
    // id as given.
    EXPECT_EQ(entries[1].name, c.marker);
    EXPECT_EQ(entries[1].text, "placeholder binary marker\n");
    for (const auto& e : entries) EXPECT_EQ(e.method, ZIP_CM_DEFLATE);

    std::string first = readAll(path);
    ASSERT_TRUE(EnsureDemoZip(path, c.id, c.name));
    EXPECT_EQ(readAll(path), first) << "a second run gives the same bytes";
  }
}

TEST(DemoZipTest, ReplacesWhateverWasThere) {
  TempDir tmp;
  auto path = (tmp.path() / "pkg.zip").string();
  // This is no zip: left in place, it would make readZip count 0 entries instead of 2.
  writeAll(path, std::string(100000, 'j'));
  ASSERT_TRUE(EnsureDemoZip(path, "a", "A"));
  EXPECT_EQ(readZip(path).size(), 2u);
}

TEST(DemoZipTest, UnwritableFolderIsReported) {
  TempDir tmp;
  // A regular file stands where a parent folder is needed, which fails whatever rights the test
  // runs with.
  writeAll(tmp.path() / "file", "not a folder");
  auto r = EnsureDemoZip((tmp.path() / "file" / "cache" / "a.zip").string(), "a", "A");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrorCode::Io));
}

}  // namespace
}  // namespace mv::demozip
