// The command-line program with trusted catalogue keys given at run time: catalogues from an
// address and from a file, signed with the real minisign program, are accepted or refused
// with the reason, and an older catalogue than one already accepted is refused.
#include <chrono>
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

//! The catalogue time of t ("YYYY-MM-DDTHH:MM:SSZ").
std::string CatalogueTimeOf(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss time{secs - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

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
  using LoopbackPipelineTest::server;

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
  //! Serves a catalogue of one package with its MD5 and SHA-256 and this time, changed by edit.
  void WriteCatalogue(const std::string& updatedAt, const std::function<void(json&)>& edit = {}) {
    json entry = Entry("tool", package, "Tool");
    entry["sha256"] = SHA256Of(serveDir + "/" + package);
    json m = {{"manifest_version", 1}, {"updated_at", updatedAt}, {"components", {entry}}, {"suites", json::array()}};
    if (edit) edit(m);
    WriteFile(CataloguePath(), m.dump());
  }
  void SignedCatalogue(const std::string& updatedAt, const std::function<void(json&)>& edit) {
    WriteCatalogue(updatedAt, edit);
    Sign("a", std::string("updated_at=") + updatedAt);
  }
  //! minisign's signature of the catalogue by key, carrying comment; legacy signs the bytes
  //! themselves ("Ed") rather than their digest ("ED").
  void Sign(const std::string& key, const std::string& comment, bool legacy = false) {
    ASSERT_TRUE(MinisignSign(tmp / (key + ".key"), CataloguePath(), comment, legacy));
  }
  void SignedCatalogue(const std::string& updatedAt, const std::string& key) {
    WriteCatalogue(updatedAt);
    Sign(key, std::string("updated_at=") + updatedAt);
  }
  void SignedCatalogue(const std::string& updatedAt) { SignedCatalogue(updatedAt, std::string("a")); }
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
      // The refusal names the record an administrator removes to go back on purpose.
      {"older than the one accepted",
       [](auto& t) {
         t.SignedCatalogue(kNewer);
         ASSERT_EQ(t.List(t.CataloguePath()).status, 0);
         t.SignedCatalogue(kOlder);
       },
       "早于本机已接受的清单（2026-12-01T00:00:00Z），可能是回滚攻击；确需退回旧清单时，管理员可删除 "},
      // Another catalogue under the accepted one's time could hand back an older package.
      {"other bytes at the time of the one accepted",
       [](auto& t) {
         t.SignedCatalogue(kNewer);
         ASSERT_EQ(t.List(t.CataloguePath()).status, 0);
         t.SignedCatalogue(kNewer, [](json& m) { m["components"][0]["version"] = "1.0"; });
       },
       "与本机已接受的清单时间相同（2026-12-01T00:00:00Z）但内容不同"},
      {"a time that is no time", [](auto& t) { t.SignedCatalogue("9999-99-99T99:99:99Z"); },
       "updated_at（9999-99-99T99:99:99Z）不是 YYYY-MM-DDTHH:MM:SSZ 形式的有效 UTC 时间"},
      {"a day February does not have", [](auto& t) { t.SignedCatalogue("2026-02-29T00:00:00Z"); },
       "不是 YYYY-MM-DDTHH:MM:SSZ 形式的有效 UTC 时间"},
      {"a leap day", [](auto& t) { t.SignedCatalogue("2024-02-29T23:59:59Z"); }, ""},
      {"more than a day ahead of the clock",
       [](auto& t) { t.SignedCatalogue(CatalogueTimeOf(std::chrono::system_clock::now() + std::chrono::hours(49))); },
       "比本机时钟超前一天以上"},
      {"less than a day ahead of the clock",
       [](auto& t) { t.SignedCatalogue(CatalogueTimeOf(std::chrono::system_clock::now() + std::chrono::hours(12))); },
       ""},
      // MD5 alone does not hold against a chosen-prefix collision.
      {"package with MD5 alone",
       [](auto& t) { t.SignedCatalogue(kNewer, [](json& m) { m["components"][0].erase("sha256"); }); },
       "组件 \"tool\" 没有 SHA-256 校验值"},
      {"package without a digest",
       [](auto& t) {
         t.SignedCatalogue(kNewer, [](json& m) {
           m["components"][0].erase("sha256");
           m["components"][0]["md5"] = "";
         });
       },
       "组件 \"tool\" 没有 SHA-256 校验值"},
      {"the first component without a sha256 is named",
       [](auto& t) {
         t.SignedCatalogue(kNewer, [](json& m) {
           for (const char* id : {"second", "third"}) {
             json c = m["components"][0];
             c["id"] = id;
             c.erase("sha256");
             m["components"].push_back(c);
           }
         });
       },
       "组件 \"second\" 没有 SHA-256 校验值"},
      {"patch without a digest",
       [](auto& t) {
         t.SignedCatalogue(kNewer, [](json& m) {
           m["components"][0]["patches"] = {{{"from", "0.9"}, {"url", "http://127.0.0.1:9/p"}, {"size", 1}}};
         });
       },
       "组件 \"tool\" 的增量包（自 0.9）没有 SHA-256"},
      // Loaded, it would install a demo package in the signed one's place.
      {"package on a placeholder host",
       [](auto& t) {
         t.SignedCatalogue(kNewer, [](json& m) { m["components"][0]["url"] = "https://CDN.Example.com/tool.zip"; });
       },
       "组件 \"tool\" 的下载地址是示例占位地址（https://CDN.Example.com/tool.zip）"},
      {"patch on a placeholder host",
       [](auto& t) {
         t.SignedCatalogue(kNewer, [](json& m) {
           m["components"][0]["patches"] = {
               {{"from", "0.9"}, {"url", "https://example.invalid/p"}, {"size", 1}, {"sha256", std::string(64, 'a')}}};
         });
       },
       "组件 \"tool\" 的增量包（自 0.9）的下载地址是示例占位地址"},
      // Only the host decides: a real address that merely contains a reserved name loads.
      {"package on a host that merely contains a reserved name",
       [](auto& t) {
         t.SignedCatalogue(kNewer, [&t](json& m) {
           m["components"][0]["url"] = t.server->URL(t.package) + "?mirror=downloads.myexample.com";
         });
       },
       ""},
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
  const json accepted = {{"updated_at", kNewer}, {"sha256", SHA256Of(CataloguePath())}};
  EXPECT_EQ(json::parse(ReadFile(stateFile)), accepted);
  // The same catalogue again is no rollback.
  ASSERT_EQ(List(CataloguePath()).status, 0);

  // A catalogue from beyond tomorrow is refused and leaves the record as it was: recorded,
  // it would refuse every honest catalogue after it.
  SignedCatalogue(CatalogueTimeOf(std::chrono::system_clock::now() + std::chrono::hours(49)));
  CliRun ahead = List(CataloguePath());
  EXPECT_EQ(ahead.status, 1);
  EXPECT_THAT(ahead.err, HasSubstr("比本机时钟超前一天以上"));
  EXPECT_EQ(json::parse(ReadFile(stateFile)), accepted);

  // A rollback refusal names the record; removing it is how an administrator goes back.
  SignedCatalogue(kOlder);
  CliRun rollback = List(CataloguePath());
  EXPECT_EQ(rollback.status, 1);
  EXPECT_THAT(rollback.err, HasSubstr("catalogue-accepted.json"));
  fs::remove(stateFile);
  ASSERT_EQ(List(CataloguePath()).status, 0);
  EXPECT_EQ(json::parse(ReadFile(stateFile))["updated_at"], kOlder);

  // A record an older program wrote has no digest: the catalogue at its time is accepted and
  // the record gains the digest, so other bytes at that time are refused from then on.
  WriteFile(stateFile, json{{"updated_at", kOlder}}.dump());
  ASSERT_EQ(List(CataloguePath()).status, 0);
  EXPECT_EQ(json::parse(ReadFile(stateFile))["sha256"], SHA256Of(CataloguePath()));
  SignedCatalogue(kOlder, [](json& m) { m["components"][0]["version"] = "0.1"; });
  CliRun sameTime = List(CataloguePath());
  EXPECT_EQ(sameTime.status, 1);
  EXPECT_THAT(sameTime.err, HasSubstr("时间相同"));

  // A damaged record refuses rather than forgetting what was accepted.
  for (const std::string damage : {"{", R"({"updated_at": "9999-99-99T99:99:99Z"})",
                                   R"({"updated_at": "2026-11-01T00:00:00Z", "sha256": "md5?"})"}) {
    SCOPED_TRACE(damage);
    WriteFile(stateFile, damage);
    CliRun damaged = List(CataloguePath());
    EXPECT_EQ(damaged.status, 1);
    EXPECT_THAT(damaged.err, HasSubstr("清单签名无效：上次接受的清单时间记录已损坏"));
    EXPECT_THAT(damaged.err, HasSubstr("catalogue-accepted.json"));
  }
}

TEST_F(CliSignedCatalogueTest, WithoutKeysCataloguesAreTakenAsTheyAre) {
  ScopedEnv keys("MV_CATALOGUE_KEYS", nullptr);
  ScopedStateHome state(tmp / "state");
  WriteCatalogue(kNewer, [](json& m) {
    m["components"][0].erase("sha256");
    m["components"][0]["md5"] = "";
  });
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
