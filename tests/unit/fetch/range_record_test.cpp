// The range record of a segmented download: merging, what is left, and a text that must
// never claim bytes that were not written.
#include <gtest/gtest.h>

#include "core/download/range_record.h"

namespace mv::fetch {
namespace {

// Ranges include their start and exclude their end, so {0, 3} and {3, 5} touch and merge into {0,
// 5}. Missing(4) cuts each gap from its own start, not at multiples of 4: with {0, 5} done out of
// 10, it gives {5, 9} and {9, 10}.
TEST(RangeRecordTest, AddMergesAndClipsAndMissingCutsTheGaps) {
  struct Case {
    const char* name;
    std::vector<ByteRange> added;
    std::vector<ByteRange> done;
    std::vector<ByteRange> missingBy4;
  };
  const std::vector<Case> cases = {
      {"nothing done", {}, {}, {{0, 4}, {4, 8}, {8, 10}}},
      {"touching ranges merge", {{0, 3}, {3, 5}}, {{0, 5}}, {{5, 9}, {9, 10}}},
      {"out of order, overlapping", {{6, 8}, {1, 2}, {5, 7}}, {{1, 2}, {5, 8}}, {{0, 1}, {2, 5}, {8, 10}}},
      {"a range bridging two", {{1, 2}, {5, 6}, {0, 7}}, {{0, 7}}, {{7, 10}}},
      {"clipped to the size, empty ones ignored", {{8, 20}, {4, 4}, {-3, 1}}, {{0, 1}, {8, 10}}, {{1, 5}, {5, 8}}},
      {"all of it", {{0, 10}}, {{0, 10}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The quotes are part of the validator and are kept with it.
    RangeRecord rec(10, "\"v1\"");
    for (const auto& r : c.added) rec.Add(r);
    EXPECT_EQ(rec.Done(), c.done);
    EXPECT_EQ(rec.Missing(4), c.missingBy4);
    int64_t missing = 0;
    for (const auto& r : rec.Missing(4)) missing += r.Length();
    // Done and missing bytes together must give the size, so no byte is lost or counted twice.
    EXPECT_EQ(rec.DoneBytes() + missing, 10);
    EXPECT_EQ(rec.Complete(), c.missingBy4.empty());
  }
}

TEST(RangeRecordTest, TextRoundTripsAndDamagedTextIsNoRecord) {
  RangeRecord rec(1000, "\"abc\"");
  rec.Add({0, 100});
  rec.Add({500, 600});
  const std::string text = rec.Serialize();
  auto back = RangeRecord::Parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Size(), 1000);
  EXPECT_EQ(back->Validator(), "\"abc\"");
  EXPECT_EQ(back->Done(), rec.Done());

  // Cut anywhere before its end marker, a record is not trusted.
  for (size_t cut = 0; cut + 4 < text.size(); ++cut)
    EXPECT_FALSE(RangeRecord::Parse(text.substr(0, cut))) << "cut at " << cut;
  // These texts all have their end marker, so more than a cut must be noticed: another version
  // number, a range past the size (5 to 20 of 10), done before size, a reversed range, a size of 0
  // and an unknown line.
  for (const char* bad : {"mv-ranges 2\nsize 10\nend\n", "mv-ranges 1\nsize 10\ndone 5 20\nend\n",
                          "mv-ranges 1\ndone 0 5\nsize 10\nend\n", "mv-ranges 1\nsize 10\ndone 6 5\nend\n",
                          "mv-ranges 1\nsize 0\nend\n", "mv-ranges 1\nsize 10\nsurprise\nend\n"})
    EXPECT_FALSE(RangeRecord::Parse(bad)) << bad;
}

}  // namespace
}  // namespace mv::fetch
