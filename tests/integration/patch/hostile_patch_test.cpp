/*
 * Builds a good patch from two small packages, damages it or writes hostile ones from scratch, and
 * checks that applying any of them fails and changes nothing on disk. The damage is done on parts:
 * ReadMembers takes a patch into a JSON manifest and its stored members, a case edits those, and
 * WritePatch puts them back together unchecked. ExpectRefused then applies the result between two
 * snapshots of the whole work folder. Because a refusal must leave the installed tree as it was,
 * the cases of one test can share a single installation.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "core/patch/container.h"
#include "core/patch/patch.h"
#include "patch_fixtures.h"
#include "platform/digest.h"
#include "platform/files.h"

namespace mv::patch {
namespace {

using namespace mv::patch::testing;
using nlohmann::json;

std::string Sha256(std::string_view data) {
  auto d = platform::MakeDigest(platform::DigestKind::SHA256);
  (*d)->Update(data.data(), data.size());
  return (*d)->FinishHex();
}

// Packs data as one zstd frame, the form a new file's member has in a patch, so that a handmade
// member fails for its name or place and not for its encoding.
std::string Frame(std::string_view data) {
  // The bound is the worst case for this input size, so the single compress call has room enough;
  // the string is then cut to the bytes written.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// The data is kept as stored in the patch, still compressed. A member from ReadMembers can thus be
// written back unchanged, and a case can damage the compressed bytes themselves.
struct Member {
  std::string name, data;
};

// A patch file written member by member, as a hostile or broken maker could write it.
void WritePatch(const std::string& path, const std::string& manifest, const std::vector<Member>& members) {
  auto folder = platform::OpenFolderLinkSafe(fs::path(path).parent_path().string(), platform::MissingFolders::Refuse);
  ASSERT_TRUE(folder);
  auto file = platform::CreateFileIn(*folder, fs::path(path).filename().string(), 0644);
  ASSERT_TRUE(file);
  auto writer = PatchWriter::Create(std::move(*file));
  ASSERT_TRUE(writer);
  // The manifest goes in first, the order in which ReadMembers takes a patch apart.
  ASSERT_TRUE((*writer)->AddMember(kManifestMember, manifest));
  for (const Member& m : members) ASSERT_TRUE((*writer)->AddMember(m.name, m.data));
  ASSERT_TRUE((*writer)->Finish());
}

// The members of a patch made by MakePatch, the manifest first.
std::pair<json, std::vector<Member>> ReadMembers(const std::string& path) {
  // EXPECT and not ASSERT: a fatal assertion needs a function returning void.
  auto reader = PatchReader::Open(path);
  EXPECT_TRUE(reader);
  json manifest = json::parse(*(*reader)->ReadManifestText());
  std::vector<Member> members;
  while (auto name = *(*reader)->NextMember()) {
    Member m{*name, std::string((*reader)->MemberSize(), '\0')};
    // One Read may give fewer bytes than asked, so it is repeated until the size announced for the
    // member is filled.
    size_t filled = 0;
    while (filled < m.data.size()) filled += *(*reader)->Read(m.data.data() + filled, m.data.size() - filled);
    members.push_back(std::move(m));
  }
  return {manifest, members};
}

// Returns a reference into the manifest, so that an assignment through it edits the manifest in
// place. An unknown path fails the test and yields the manifest itself, merely to have something
// to return.
json& FileNamed(json& manifest, const std::string& path) {
  for (json& f : manifest["files"])
    if (f["path"] == path) return f;
  ADD_FAILURE() << "no " << path;
  return manifest;
}

// One upgrade with every kind of file: a delta (lib/big), a new file (lib/added), a reused one.
class BrokenPatches : public ::testing::Test {
 protected:
  void SetUp() override {
    big_ = Noise(300 << 10, 7);
    Package(work_ / "old.zip", {FileEntry("lib/big", big_), FileEntry("lib/same", "same")});
    std::string changed = big_;
    // Five bytes replace five, so the new lib/big keeps its 307200 bytes. The case "a size above
    // the data" relies on that: it claims 307201, one more than the frame decodes to.
    changed.replace(1000, 5, "12345");
    Package(work_ / "new.zip",
            {FileEntry("lib/big", changed), FileEntry("lib/same", "same"), FileEntry("lib/added", "added")});
    auto made = MakePatch(work_ / "old.zip", work_ / "new.zip", work_ / "good.patch", {});
    ASSERT_TRUE(made) << made.error().Chain();
    ASSERT_EQ(made->delta, 1u);
    Install(work_ / "old.zip", work_ / "installed");
    // Lies beside the installed tree, where "../outside/secret" leads from it. The file exists
    // with the digest the hostile manifest gives, so only the path can be the reason to refuse it.
    WriteFile(work_ / "outside/secret", "secret");
  }

  // Applies patch; it must fail and leave the installed tree, and everything beside it, as it was.
  void ExpectRefused(const std::string& patch, const std::string& error = "") {
    // Taken of the whole work folder, so a scratch tree left behind or a file written beside the
    // installation shows up as a difference. The patch must therefore be in place before this
    // call.
    const auto before = Snapshot(work_.path());
    auto applied = ApplyPatch(patch, work_ / "installed", work_ / "scratch");
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().Message().starts_with("应用增量包失败：")) << applied.error().Message();
    if (!error.empty()) {
      // The cause is looked for in the whole chain, since the outermost message only says that
      // applying failed.
      EXPECT_NE(applied.error().Chain().find(error), std::string::npos) << applied.error().Chain();
    }
    EXPECT_EQ(Snapshot(work_.path()), before);
  }

  TempDir work_;
  std::string big_;
};

TEST_F(BrokenPatches, FailWithoutLeavingAScratchTree) {
  auto [manifest, members] = ReadMembers(work_ / "good.patch");
  // The cases below address members by index, so their order matters: 0 is the new file, 1 the
  // delta. The reused lib/same has no member.
  ASSERT_EQ(members.size(), 2u);  // data/lib/added, data/lib/big
  ASSERT_EQ(members[1].name, "data/lib/big");
  struct Case {
    const char* name;
    std::function<void(json&, std::vector<Member>&)> change;
    std::string error;
  } cases[] = {
      {"a flipped byte in a delta", [](json&, std::vector<Member>& m) { m[1].data[m[1].data.size() / 2] ^= 0x40; },
       "lib/big 的数据无效"},
      {"a member cut short", [](json&, std::vector<Member>& m) { m[1].data.resize(m[1].data.size() - 3); },
       "增量数据不完整"},
      {"another file's digest", [](json& j, std::vector<Member>&) { FileNamed(j, "lib/added")["sha256"] = Sha256("x"); },
       "lib/added 的 SHA-256 与清单不符"},
      // A frame that decodes to more than the manifest allows is stopped as its bytes come.
      {"a size far below the data", [](json& j, std::vector<Member>&) { FileNamed(j, "lib/big")["size"] = 1000; },
       "lib/big 的数据无效"},
      {"a size above the data", [](json& j, std::vector<Member>&) { FileNamed(j, "lib/big")["size"] = (300 << 10) + 1; },
       "比清单记录的小"},
      {"a missing member", [](json&, std::vector<Member>& m) { m.pop_back(); }, "增量包缺少 lib/big 的数据"},
      {"a member beyond the manifest", [](json&, std::vector<Member>& m) { m.push_back({"data/lib/zz", Frame("z")}); },
       "清单之外的成员"},
      {"members out of order", [](json&, std::vector<Member>& m) { std::swap(m[0], m[1]); }, "与清单不符"},
      {"a member named outside", [](json&, std::vector<Member>& m) { m[0].name = "../lib/added"; }, "illegal path"},
      // A manifest is parsed whole, at more than thirty times its size in memory: one of
      // 9 MiB is far beyond an honest one (a 10 000-file IDE's is about 2 MB).
      {"a manifest of 9 MiB",
       [](json& j, std::vector<Member>&) { j["padding"] = std::string(9 << 20, 'x'); }, "清单过大"},
      {"a reused file from a path that is not there",
       [](json& j, std::vector<Member>&) {
         // The missing path is entered both at the file and in the list of old files, with the
         // right digest, so that the manifest agrees with itself and only the absent file is
         // wrong.
         FileNamed(j, "lib/same")["old"] = "lib/nothing";
         j["old"].push_back({{"path", "lib/nothing"}, {"sha256", Sha256("same")}});
       },
       "lib/nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own copies, so no damage carries over to the next.
    json m = manifest;
    std::vector<Member> ms = members;
    c.change(m, ms);
    WritePatch(work_ / "bad.patch", m.dump(), ms);
    ExpectRefused(work_ / "bad.patch", c.error);
    fs::remove(mv::testing::Utf8Path(work_ / "bad.patch"));
  }
}

TEST_F(BrokenPatches, FailOnATruncatedFileOrAChangedReference) {
  const std::string good = ReadFile(work_ / "good.patch");
  WriteFile(work_ / "short.patch", good.substr(0, good.size() / 2));
  ExpectRefused(work_ / "short.patch");
  // The delta decodes against the user's edit into a wrong file, which the frame's checksum catches.
  std::string edited = big_;
  // Within the 307200 bytes and far from the five changed at 1000; the file keeps its length and
  // the patch itself is intact.
  edited[200000] ^= 1;
  WriteFile(work_ / "installed/lib/big", edited);
  ExpectRefused(work_ / "good.patch", "lib/big 的数据无效");
}

TEST_F(BrokenPatches, AnExistingScratchFolderIsLeftAlone) {
  // The snapshots in ExpectRefused include this file, so it must survive with its content.
  WriteFile(work_ / "scratch/mine", "keep");
  ExpectRefused(work_ / "good.patch", "已存在");
}

// Every path of a manifest stays inside its tree: the new file's, a folder's, and the old
// file's a reused file or a delta reads.
TEST_F(BrokenPatches, HostilePathsAreRefusedBeforeAnythingIsWritten) {
  const std::string paths[] = {"../evil", "lib/../../evil", "/tmp/evil", "lib//evil", "./evil", "lib/./evil",
                               "..\\evil", "", "..", "lib/",
                               "../outside/secret"};
  for (const std::string& bad : paths) {
    // Sizes and digests match the contents ("evil" is 4 bytes, "secret" 6), which leaves the path
    // as the one thing wrong. Eleven paths in three places make 33 patches.
    struct Place {
      const char* name;
      json manifest;
      std::vector<Member> members;
    } places[] = {
        {"new file",
         {{"format", 1}, {"from", "1"}, {"to", "2"}, {"dirs", json::array()}, {"old", json::array()},
          {"files", {{{"path", bad}, {"size", 4}, {"mode", 0644}, {"sha256", Sha256("evil")}, {"source", "new"}}}}},
         {{"data/" + bad, Frame("evil")}}},
        {"folder",
         {{"format", 1}, {"from", "1"}, {"to", "2"}, {"dirs", {bad}}, {"old", json::array()}, {"files", json::array()}},
         {}},
        {"old file",
         {{"format", 1},
          {"from", "1"},
          {"to", "2"},
          {"dirs", json::array()},
          {"old", {{{"path", bad}, {"sha256", Sha256("secret")}}}},
          {"files",
           {{{"path", "copied"},
             {"size", 6},
             {"mode", 0644},
             {"sha256", Sha256("secret")},
             {"source", "unchanged"},
             {"old", bad}}}}},
         {}},
    };
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(p.name) + " \"" + bad + "\"");
      WritePatch(work_ / "bad.patch", p.manifest.dump(), p.members);
      // Reading the contents alone must already fail with PathEscape, before ApplyPatch is given
      // the patch at all.
      auto read = ReadPatchContents(work_ / "bad.patch");
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().Is(ErrorCode::PathEscape)) << read.error().Chain();
      ExpectRefused(work_ / "bad.patch");
      fs::remove(mv::testing::Utf8Path(work_ / "bad.patch"));
    }
  }
}

}  // namespace
}  // namespace mv::patch
