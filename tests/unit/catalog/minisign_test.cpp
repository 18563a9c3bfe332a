/*
 * Checks the parsing of minisign key lists and the verification of a signature file against a
 * message. The fixture makes a fresh key pair, signs a short manifest and loads the results as
 * text before each test. The tests then damage that text one piece at a time and expect the
 * matching error. On a machine without the minisign program the tests are skipped.
 */
#include "core/catalog/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/minisign_tool.h"
#include "support/temp_dir.h"

namespace mv::minisign {
namespace {

using ::testing::HasSubstr;
using mv::testing::MinisignAvailable;
using mv::testing::MinisignKeyPair;
using mv::testing::MinisignSign;
using mv::testing::ReadFile;
using mv::testing::TempDir;
using mv::testing::WriteFile;

// Keys and signatures made by the real minisign program, so the formats are minisign's own.
class Minisign : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the bodies can rely on
  // both strings being filled. The order is fixed: the key pair and the message must exist before
  // signing.
  void SetUp() override {
    if (!MinisignAvailable()) GTEST_SKIP() << "minisign is not installed";
    ASSERT_TRUE(MinisignKeyPair(dir / "k.pub", dir / "k.key"));
    WriteFile(dir / "m.json", kMessage);
    ASSERT_TRUE(MinisignSign(dir / "k.key", dir / "m.json", "updated_at=2026-12-01T00:00:00Z"));
    signature = ReadFile(dir / "m.json.minisig");
    const std::string pub = ReadFile(dir / "k.pub");
    // The key is on the second line, after a comment line. Its 56 base64 characters stand for 42
    // bytes, 32 of which are the key itself.
    keyText = pub.substr(pub.find('\n') + 1, 56);
  }
  // Splits the signature into lines without their newlines. It relies on the file ending in a
  // newline, since each step continues just after the next one.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (size_t at = 0; at < signature.size();) {
      size_t end = signature.find('\n', at);
      out.push_back(signature.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  // The ending is added after the last line as well, so joining the result of lines() gives the
  // file back.
  static std::string join(const std::vector<std::string>& lines, const std::string& ending = "\n") {
    std::string out;
    for (const auto& l : lines) out += l + ending;
    return out;
  }

  static constexpr const char* kMessage = R"({"manifest_version":1})";
  TempDir dir;
  std::string signature;
  std::string keyText;
};

TEST_F(Minisign, MalformedSignatureFilesAreRefusedWithTheirReason) {
  const auto good = lines();
  ASSERT_EQ(good.size(), 4u) << signature;
  // Works on a copy of the good lines, so each row differs from a valid file in one line only.
  auto with = [&](size_t index, std::string line) {
    auto l = good;
    l[index] = std::move(line);
    return join(l);
  };
  // For the cut signature four characters are removed because that is one whole base64 group: the
  // rest still decodes, and the length check is reached instead of the format check.
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // "" when accepted
  } cases[] = {
      {"as minisign wrote it", signature, ""},
      {"Windows line endings", join(good, "\r\n"), ""},
      {"without the final newline", signature.substr(0, signature.size() - 1), ""},
      {"empty", "", "签名文件格式错误"},
      {"last line missing", join({good[0], good[1], good[2]}), "签名文件格式错误"},
      {"untrusted comment missing", with(0, "comment: x"), "签名文件格式错误"},
      {"trusted comment missing", with(2, "updated_at=2026-12-01T00:00:00Z"), "签名文件格式错误"},
      {"text after the four lines", signature + "more\n", "签名文件格式错误"},
      {"signature not base64", with(1, "!!!!"), "签名格式错误"},
      {"signature cut short", with(1, good[1].substr(0, good[1].size() - 4)), "签名长度错误"},
      // 'S' for 'R' turns the algorithm's first letter from 'E' into 'I'.
      {"unknown algorithm", with(1, "S" + good[1].substr(1)), "签名算法不受支持"},
      {"global signature not base64", with(3, "%%%%"), "可信注释签名格式错误"},
      {"global signature of another comment", with(2, "trusted comment: updated_at=2027-01-01T00:00:00Z"),
       "可信注释的签名无效"},
  };
  const std::vector<PublicKey> keys = {*ParsePublicKey(keyText)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto comment = Verify(kMessage, c.file, keys);
    if (c.error.empty()) {
      ASSERT_TRUE(comment) << comment.error().Message();
      EXPECT_EQ(*comment, "updated_at=2026-12-01T00:00:00Z");
    } else {
      ASSERT_FALSE(comment);
      EXPECT_THAT(comment.error().Message(), HasSubstr(c.error));
    }
  }
  // A sound signature over other content gets a message of its own, different from those for a
  // damaged file.
  auto changed = Verify(R"({"manifest_version":2})", signature, keys);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Message(), "签名与清单内容不符");
  // With no keys given, even a correct signature is refused.
  auto untrusted = Verify(kMessage, signature, {});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().Message(), "签名所用的密钥不受信任");
}

TEST_F(Minisign, KeyListsTakeBlanksAndEmptyEntriesButNoBadKey) {
  // The blank entry and the one after the last semicolon are passed over. The same key given twice
  // counts twice.
  auto two = ParsePublicKeys(" " + keyText + " ; ;" + keyText + ";");
  ASSERT_TRUE(two) << two.error().Message();
  EXPECT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].key.size(), 32u);
  EXPECT_EQ(ParsePublicKeys("")->size(), 0u);
  // Each bad entry follows a good key, so a list with one bad key is refused as a whole and not
  // shortened to the good ones.
  for (const std::string bad : {keyText.substr(0, 40), std::string("RWnot a key"), "S" + keyText.substr(1)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePublicKeys(keyText + ";" + bad));
  }
}

}  // namespace
}  // namespace mv::minisign
