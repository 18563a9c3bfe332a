// The command-line program with trusted catalogue keys given at run time: catalogues from an
// address and from a file, signed with the real minisign program, are accepted or refused
// with the reason, and an older catalogue than one already accepted is refused.
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/cli/cli_process.h"
#include "integration/pipeline/pipeline_loopback.h"
#include "support/minisign_tool.h"
#include "support/scoped_env.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;

constexpr const char* kNewer = "2026-12-01T00:00:00Z";
constexpr const char* kOlder = "2026-11-01T00:00:00Z";

//! The user's data folder at folder, through the variable each system reads.
class ScopedStateHome {
 public:
  explicit ScopedStateHome(const std::string& folder)
      : folder_(folder), xdg_("XDG_DATA_HOME", folder), local_("LOCALAPPDATA", folder) {}
  //! Where the last accepted time is kept, as the README tells administrators.
  std::string AcceptedFile() const {
#ifdef _WIN32
    return folder_ + "/MorvelantDownloader/catalogue-accepted.json";
#else
    return folder_ + "/morvelant-downloader/catalogue-accepted.json";
#endif
  }

 private:
  std::string folder_;
  ScopedEnv xdg_;
  ScopedEnv local_;
};

class CliSignedCatalogueTest : public LoopbackPipelineTest {
 public:  // the case table's steps call these
  void SetUp() override {
    if (!MinisignAvailable()) GTEST_SKIP() << "minisign is not installed";
    LoopbackPipelineTest::SetUp();
    for (const std::string k : {"a", "b", "other"}) ASSERT_TRUE(MinisignKeyPair(tmp / (k + ".pub"), tmp / (k + ".key")));
    package = MakePackage("tool", ".zip", {{"tool.txt", "tool"}});
  }

  std::string PublicKey(const std::string& name) {
    std::string pub = ReadFile(tmp / (name + ".pub"));
    pub.pop_back();  // the final newline
    return pub.substr(pub.rfind('\n') + 1);
  }
  std::string CataloguePath() { return serveDir + "/manifest.json"; }
  //! Serves a catalogue of one package with this time; digest false leaves its MD5 out.
  void WriteCatalogue(const std::string& updatedAt, bool digest = true, json patches = nullptr) {
    json entry = Entry("tool", package, "Tool");
    if (!digest) entry["md5"] = "";
    if (!patches.is_null()) entry["patches"] = std::move(patches);
    json m = {{"manifest_version", 1}, {"updated_at", updatedAt}, {"components", {entry}}, {"suites", json::array()}};
    WriteFile(CataloguePath(), m.dump());
  }
  //! minisign's signature of the catalogue by key, carrying comment; legacy signs the bytes
  //! themselves ("Ed") rather than their digest ("ED").
  void Sign(const std::string& key, const std::string& comment, bool legacy = false) {
    ASSERT_TRUE(MinisignSign(tmp / (key + ".key"), CataloguePath(), comment, legacy));
  }
  void SignedCatalogue(const std::string& updatedAt, const std::string& key = "a") {
    WriteCatalogue(updatedAt);
    Sign(key, std::string("updated_at=") + updatedAt);
  }
  CliRun List(const std::string& catalogue) {
    return CliProcess(tmp, {"list", "--json", "--root", root, "--catalog", catalogue}).Wait();
  }

  std::string package;
};

TEST_F(CliSignedCatalogueTest, SignaturesDecideWhetherACatalogueLoads) {
  struct Case {
    const char* name;
    std::function<void(CliSignedCatalogueTest&)> prepare;
    std::string refusal;  // "" when the catalogue loads
  } cases[] = {
      {"good signature", [](auto& t) { t.SignedCatalogue(kNewer); }, ""},
      {"legacy signature of the bytes themselves",
       [](auto& t) {
         t.WriteCatalogue(kNewer);
         t.Sign("a", std::string("updated_at=") + kNewer, /*legacy=*/true);
       },
       ""},
      {"second of two keys", [](auto& t) { t.SignedCatalogue(kNewer, "b"); }, ""},
      {"updated_at among other comment fields",
       [](auto& t) {
         t.WriteCatalogue(kNewer);
         t.Sign("a", std::string("file:manifest.json\tupdated_at=") + kNewer);
       },
       ""},
      {"one byte changed",
       [](auto& t) {
         t.SignedCatalogue(kNewer);
         std::string text = ReadFile(t.CataloguePath());
         text[text.find("名称") - 1] ^= 1;
         WriteFile(t.CataloguePath(), text);
       },
       "签名与清单内容不符"},
      {"another key", [](auto& t) { t.SignedCatalogue(kNewer, "other"); }, "签名所用的密钥不受信任"},
      {"trusted comment changed",
       [](auto& t) {
         t.SignedCatalogue(kOlder);
         const std::string sig = t.CataloguePath() + ".minisig";
         std::string text = ReadFile(sig);
         text.replace(text.find(kOlder), std::string(kNewer).size(), kNewer);
         WriteFile(sig, text);
       },
       "可信注释的签名无效"},
      {"missing signature", [](auto& t) { t.WriteCatalogue(kNewer); }, "无法读取签名文件"},
      {"comment without updated_at",
       [](auto& t) {
         t.WriteCatalogue(kNewer);
         t.Sign("a", "signed by the vendor");
       },
       "可信注释中没有 updated_at"},
      {"comment and catalogue disagree",
       [](auto& t) {
         t.WriteCatalogue(kOlder);
         t.Sign("a", std::string("updated_at=") + kNewer);
       },
       "与清单不一致"},
      {"older than the one accepted",
       [](auto& t) {
         t.SignedCatalogue(kNewer);
         ASSERT_EQ(t.List(t.CataloguePath()).status, 0);
         t.SignedCatalogue(kOlder);
       },
       "早于本机已接受的清单"},
      {"package without a digest",
       [](auto& t) {
         t.WriteCatalogue(kNewer, /*digest=*/false);
         t.Sign("a", std::string("updated_at=") + kNewer);
       },
       "组件 \"tool\" 没有 MD5 或 SHA-256"},
      {"patch without a digest",
       [](auto& t) {
         t.WriteCatalogue(kNewer, true, json::array({{{"from", "0.9"}, {"url", "http://127.0.0.1:9/p"}, {"size", 1}}}));
         t.Sign("a", std::string("updated_at=") + kNewer);
       },
       "组件 \"tool\" 的增量包（自 0.9）没有 SHA-256"},
  };
  ScopedEnv keys("MV_CATALOGUE_KEYS", PublicKey("a") + ";" + PublicKey("b"));
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A machine of its own for each case: nothing accepted yet.
    ScopedStateHome state(tmp / ("state-" + std::to_string(++serial)));
    fs::remove(CataloguePath() + ".minisig");
    c.prepare(*this);
    for (const std::string& catalogue : {server->URL("manifest.json"), CataloguePath()}) {
      SCOPED_TRACE(catalogue);
      CliRun r = List(catalogue);
      if (c.refusal.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.Json()["components"].size(), 1u) << r.out;
      } else {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.err, HasSubstr("加载产品清单失败：清单签名无效："));
        EXPECT_THAT(r.err, HasSubstr(c.refusal));
      }
    }
  }
}

TEST_F(CliSignedCatalogueTest, TheAcceptedTimeIsKeptInTheStateFolderAndOnlyMovesForward) {
  ScopedEnv keys("MV_CATALOGUE_KEYS", PublicKey("a"));
  ScopedStateHome state(tmp / "state");
  const std::string stateFile = state.AcceptedFile();

  SignedCatalogue(kOlder);
  ASSERT_EQ(List(CataloguePath()).status, 0);
  EXPECT_EQ(json::parse(ReadFile(stateFile))["updated_at"], kOlder);
  SignedCatalogue(kNewer);
  ASSERT_EQ(List(server->URL("manifest.json")).status, 0);
  EXPECT_EQ(json::parse(ReadFile(stateFile))["updated_at"], kNewer);
  // The same catalogue again is no rollback.
  ASSERT_EQ(List(CataloguePath()).status, 0);

  // A damaged record refuses rather than forgetting what was accepted.
  WriteFile(stateFile, "{");
  CliRun damaged = List(CataloguePath());
  EXPECT_EQ(damaged.status, 1);
  EXPECT_THAT(damaged.err, HasSubstr("清单签名无效：上次接受的清单时间记录已损坏"));
}

TEST_F(CliSignedCatalogueTest, WithoutKeysCataloguesAreTakenAsTheyAre) {
  ScopedEnv keys("MV_CATALOGUE_KEYS", nullptr);
  ScopedStateHome state(tmp / "state");
  WriteCatalogue(kNewer, /*digest=*/false);
  CliRun r = List(server->URL("manifest.json"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(tmp / "state")) << "nothing is recorded without keys";
}

TEST_F(CliSignedCatalogueTest, AFailedDefaultLoadFallsBackToTheBuiltInSample) {
  ScopedEnv keys("MV_CATALOGUE_KEYS", PublicKey("a"));
  ScopedStateHome state(tmp / "state");
  CliRun r = CliProcess(tmp, {"status", "--json", "--root", root}).Wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.Json()["manifest_source"], "内置样例（远程加载失败）");
}

}  // namespace
}  // namespace mv::testing
