#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/download/digest_feeder.h"

namespace mv::pkghash {
namespace {

std::string patterned(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  return data;
}

// Whatever the sizes of the buffers, the digest on the other thread sees every byte once and
// in order, also when the hashing falls behind by more buffers than the feeder lets out and
// buffers come back to be filled again.
TEST(DigestFeederTest, HashesEveryByteInOrder) {
  struct Case {
    const char* name;
    size_t size;
    size_t piece;
  } cases[] = {
      {"nothing", 0, 1},
      {"a few bytes one at a time", 5000, 1},
      {"one large buffer", 5 << 20, 5 << 20},
      {"uneven buffers", (3 << 20) + 17, 300 * 1024 + 5},
      {"many more buffers than are let out", (24 << 20) + 3, 256 << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = patterned(c.size);
    StreamDigest fed(true);
    fed.Update("prefix", 6);  // what a resumed file's existing part left in the digest
    DigestFeeder feeder(fed);
    std::vector<char> buffer;
    for (size_t at = 0; at < data.size(); at += c.piece) {
      EXPECT_TRUE(buffer.empty()) << "a buffer given back must be empty";
      buffer.assign(data.begin() + at, data.begin() + at + std::min(c.piece, data.size() - at));
      buffer = feeder.Hash(std::move(buffer));
    }
    feeder.Finish();
    feeder.Finish();  // a second Finish is harmless

    StreamDigest expected(true);
    expected.Update("prefix", 6);
    expected.Update(data.data(), data.size());
    EXPECT_EQ(fed.Bytes(), static_cast<int64_t>(data.size()) + 6);
    EXPECT_EQ(fed.Current().md5, expected.Current().md5);
    EXPECT_EQ(fed.Current().sha256, expected.Current().sha256);
  }
}

TEST(DigestFeederTest, DestructorWaitsForWhatWasHandedOver) {
  const std::string data = patterned(1500);
  StreamDigest fed(false);
  {
    DigestFeeder feeder(fed);
    (void)feeder.Hash(std::vector<char>(data.begin(), data.end()));
  }
  StreamDigest direct(false);
  direct.Update(data.data(), data.size());
  EXPECT_EQ(fed.Current().md5, direct.Current().md5);
}

}  // namespace
}  // namespace mv::pkghash
