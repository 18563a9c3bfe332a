/*
 * Feeds manifests to ContentsFromJson: first one written by ContentsToJson, then a table of
 * spoiled ones. The round trip compares the result with the input field by field. The refusals
 * mostly start from File and Manifest, which supply well-formed defaults, so that a case shows
 * just the part it spoils and the error text tells which check stopped it.
 */
#include "core/patch/contents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mv::patch {
namespace {

using nlohmann::json;

// 64 lower-case hex digits have the form of a SHA-256 digest; the tests need two that differ, not
// digests of real content.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

// Builds one entry of "files". The "old" key is left out when no old path is given, as for a "new"
// file, and is not written as an empty string.
json File(std::string path, std::string source, std::string sha = kA, std::string old = "") {
  json f = {{"path", path}, {"size", 3}, {"mode", 0644}, {"sha256", sha}, {"source", source}};
  if (!old.empty()) f["old"] = old;
  return f;
}

// Wraps the lists in a format 1 manifest. It has no "old_unread" key, so cases about that list add
// it themselves.
json Manifest(json files, json old = json::array(), json dirs = json::array()) {
  return {{"format", 1}, {"from", "1"}, {"to", "2"}, {"files", files}, {"dirs", dirs}, {"old", old}};
}

TEST(PatchContents, WritesWhatItReads) {
  PatchContents m;
  m.fromVersion = "17.0.19";
  m.toVersion = "17.0.21";
  m.dirs = {"bin", "lib", "lib/security"};
  // One file of each source: a delta on the same path, a new file without an old path, and
  // unchanged content that moved from lib/old.
  m.files = {{"bin/java", 10, 0755, kA, FileSource::Delta, "bin/java"},
             {"lib/new", 7, 0644, kB, FileSource::New, ""},
             {"lib/security/moved", 5, 0644, kB, FileSource::Unchanged, "lib/old"}};
  m.oldFiles = {{"bin/java", kB}, {"lib/old", kB}};
  m.oldUnread = {"lib/dropped"};
  auto back = ContentsFromJson(ContentsToJson(m));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->fromVersion, m.fromVersion);
  EXPECT_EQ(back->toVersion, m.toVersion);
  EXPECT_EQ(back->dirs, m.dirs);
  EXPECT_EQ(back->oldFiles, m.oldFiles);
  EXPECT_EQ(back->oldUnread, m.oldUnread);
  // Stops the test before the loop indexes past the end of a shorter list.
  ASSERT_EQ(back->files.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(back->files[i].path, m.files[i].path);
    EXPECT_EQ(back->files[i].size, m.files[i].size);
    EXPECT_EQ(back->files[i].mode, m.files[i].mode);
    EXPECT_EQ(back->files[i].sha256, m.files[i].sha256);
    EXPECT_EQ(back->files[i].source, m.files[i].source);
    EXPECT_EQ(back->files[i].oldPath, m.files[i].oldPath);
  }
  // The sizes of the three files: 10 + 7 + 5.
  EXPECT_EQ(back->NewTreeBytes(), 22u);
}

// Manifests that would make a wrong tree, or one the checks could not vouch for.
TEST(PatchContents, RefusesAManifestItCannotApplySafely) {
  json tooMany = json::array();
  json tooManyOld = json::array();
  // Makes 2^16 + 1 entries. The paths all differ (f0, f1, ...), so the duplicate check cannot be
  // what refuses them.
  for (int i = 0; i < 65537; i++) {
    tooMany.push_back(File("f" + std::to_string(i), "new"));
    tooManyOld.push_back({{"path", "f" + std::to_string(i)}, {"sha256", kA}});
  }
  // The error is a fragment that the message must contain. The mode beyond 32 bits is 2^32 + 0644:
  // cut to 32 bits it would be a plain 0644 and pass, so the range has to be checked before
  // narrowing. The mode 04755 fits the type but carries the setuid bit above 0777, and is refused
  // for its value instead.
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"not JSON", "{", ""},
      {"a later format", [] { json j = Manifest(json::array()); j["format"] = 2; return j.dump(); }(), "格式版本"},
      {"files missing", json{{"format", 1}, {"from", "1"}, {"to", "2"}, {"dirs", json::array()}, {"old", json::array()}}.dump(),
       "缺少 files"},
      {"files not a list", Manifest(json::object()).dump(), "files 的类型不对"},
      {"a size as text", [] { json f = File("a", "new"); f["size"] = "3"; return Manifest({f}).dump(); }(), "size 的类型不对"},
      {"a negative size", [] { json f = File("a", "new"); f["size"] = -1; return Manifest({f}).dump(); }(),
       "size 的类型不对"},
      {"a mode beyond 32 bits", [] { json f = File("a", "new"); f["mode"] = (1ull << 32) + 0644; return Manifest({f}).dump(); }(),
       "mode 的类型不对"},
      {"a path twice", Manifest({File("a", "new"), File("a", "new")}).dump(), "路径 a 重复"},
      {"a file where a folder is", Manifest({File("lib", "new")}, json::array(), {"lib"}).dump(), "路径 lib 重复"},
      {"setuid in the mode", [] { json f = File("a", "new"); f["mode"] = 04755; return Manifest({f}).dump(); }(), "权限"},
      {"an upper-case digest", Manifest({File("a", "new", std::string(64, 'A'))}).dump(), "SHA-256 无效"},
      {"an unknown source", Manifest({File("a", "copy")}).dump(), "来源 copy 未知"},
      {"a delta from an unlisted old file", Manifest({File("a", "delta", kA, "a")}).dump(), "不在旧文件列表中"},
      {"reused content that differs from its old file",
       Manifest({File("a", "unchanged", kA, "b")}, {{{"path", "b"}, {"sha256", kB}}}).dump(), "SHA-256 不同"},
      {"an old file twice",
       Manifest(json::array(), {{{"path", "b"}, {"sha256", kB}}, {{"path", "b"}, {"sha256", kB}}}).dump(), "旧文件 b 重复"},
      {"more entries than an extraction may make", Manifest(tooMany).dump(), "条目过多"},
      {"more old files than an extraction may make", Manifest(json::array(), tooManyOld).dump(), "条目过多"},
      {"an unread old file that is also read",
       [] {
         // "b" is valid in either list alone; the refusal comes from its being in both.
         json j = Manifest(json::array(), {{{"path", "b"}, {"sha256", kB}}});
         j["old_unread"] = {"b"};
         return j.dump();
       }(),
       "旧文件 b 重复"},
      {"an unread old file that is no path",
       [] {
         json j = Manifest(json::array());
         j["old_unread"] = {5};
         return j.dump();
       }(),
       "old_unread 的类型不对"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ContentsFromJson(c.text);
    ASSERT_FALSE(m);
    // Syntax errors, wrong types and broken rules share one code, so callers can tell them apart
    // by message alone.
    EXPECT_EQ(m.error().Code(), ErrorCode::Invalid);
    EXPECT_NE(m.error().Message().find(c.error), std::string::npos) << m.error().Message();
  }
}

}  // namespace
}  // namespace mv::patch
