/*
 * Tests the JSON reader by decoding short texts into a Record with fields of several shapes.
 * readRecord is the common path: ParseText turns the text into a document, a Reader copies the
 * fields out key by key, and Finish reports whether any of that went wrong. The tests cover key
 * matching, null and missing values, wrong types and ranges, and syntax errors, which come from
 * ParseText before a Reader exists.
 */
#include "base/json_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mv::json {
namespace {

struct Inner {
  std::string Label;
};

// The two integers differ in width so that the int64 and int32 limits are tested separately.
struct Record {
  std::string Name;
  int64_t Size = 0;
  int32_t Count = 0;
  bool Flag = false;
  std::vector<std::string> Tags;
  Inner Nested;
  std::optional<Inner> Maybe;
  std::vector<Inner> Items;
};

// Serves nested, maybe and items alike; the reader adds the outer field to the path in a message,
// as in Record.items.label.
void readInner(Reader& r, Inner& i) { r.Read("label", i.Label); }

// start holds the values from before the read, which lets a test see what a missing key leaves
// alone. It is a copy and is returned only after Finish succeeds, so a failed read hands out no
// half-filled record.
Result<Record> readRecord(std::string_view text, Record start = {}) {
  nlohmann::json doc = MV_TRY(ParseText(text));
  Reader r(doc, "Record");
  r.Read("name", start.Name);
  r.Read("size", start.Size);
  r.Read("count", start.Count);
  r.Read("flag", start.Flag);
  r.Read("tags", start.Tags);
  r.ReadObject<Inner>("nested", start.Nested, readInner);
  r.ReadOptional<Inner>("maybe", start.Maybe, readInner);
  r.ReadList<Inner>("items", start.Items, readInner);
  // The results of the reads above are not looked at one by one, so their errors surface here;
  // without this line a wrong type would pass as success.
  MV_TRY(r.Finish());
  return start;
}

TEST(JsonReader, MatchesKeysIgnoringCaseAndPrefersTheExactKey) {
  // A null inside a list becomes an empty string and keeps its place, and an unknown key is passed
  // over whatever it contains.
  auto r = readRecord(R"({"NAME":"upper","Size":5,"TAGS":["a",null],"Nested":{"LABEL":"x"},"unknown":{"deep":[1]}})");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Name, "upper");
  EXPECT_EQ(r->Size, 5);
  EXPECT_THAT(r->Tags, ::testing::ElementsAre("a", ""));
  EXPECT_EQ(r->Nested.Label, "x");

  // The differently cased key comes first, so taking the first match would give the wrong value.
  auto exact = readRecord(R"({"Name":"folded","name":"exact"})");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->Name, "exact");
}

TEST(JsonReader, MissingAndNullLeaveFieldsAsTheyWere) {
  Record start;
  start.Name = "kept";
  start.Size = 7;
  start.Tags = {"t"};
  start.Maybe = Inner{"m"};
  auto r = readRecord(R"({"name":null,"size":null,"tags":null,"maybe":null})", start);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Name, "kept");
  EXPECT_EQ(r->Size, 7);
  EXPECT_THAT(r->Tags, ::testing::ElementsAre("t"));
  ASSERT_TRUE(r->Maybe.has_value());

  // A document that is just null reads like a record without keys.
  auto top = readRecord("null");
  ASSERT_TRUE(top.has_value());
  EXPECT_FALSE(top->Maybe.has_value());
}

TEST(JsonReader, OptionalRecordAppearsOnlyWhenPresent) {
  // An empty object is enough to create the optional record, and the null item stays as a default
  // Inner, so c keeps index 2.
  auto r = readRecord(R"({"maybe":{},"items":[{"label":"a"},null,{"Label":"c"}]})");
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->Maybe.has_value());
  EXPECT_EQ(r->Maybe->Label, "");
  ASSERT_EQ(r->Items.size(), 3u);
  EXPECT_EQ(r->Items[1].Label, "");
  EXPECT_EQ(r->Items[2].Label, "c");
}

TEST(JsonReader, WrongTypeOrOutOfRangeFailsTheWholeRead) {
  // 9223372036854775808 and 2147483648 are each one above the largest value of their type; they
  // must fail rather than wrap or be cut to fit.
  struct Case {
    const char* name;
    const char* text;
    const char* fragment;  // part of the expected message
  } cases[] = {
      {"string for int", R"({"size":"5"})", "cannot unmarshal string into field Record.size"},
      {"float for int", R"({"size":1.5})", "number 1.5 into field Record.size of type int64"},
      {"beyond int64", R"({"size":9223372036854775808})", "of type int64"},
      {"beyond int32", R"({"count":2147483648})", "of type int32"},
      {"number for bool", R"({"flag":1})", "into field Record.flag of type bool"},
      {"object for list", R"({"tags":{}})", "cannot unmarshal object"},
      {"number in list", R"({"tags":["a",2]})", "cannot unmarshal number into field Record.tags"},
      {"array for record", R"({"nested":[]})", "into value of type Record.nested"},
      {"nested wrong type", R"({"items":[{"label":3}]})", "Record.items.label"},
      {"top level array", R"([1,2])", "cannot unmarshal array into value of type Record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readRecord(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().Message(), ::testing::HasSubstr(c.fragment));
    EXPECT_EQ(r.error().Code(), ErrorCode::Invalid);
  }
}

TEST(JsonReader, IntegersAtTheLimitsFit) {
  // The smallest int64 has no positive counterpart, so reading its digits as a positive int64 and
  // negating them would overflow.
  auto r = readRecord(R"({"size":-9223372036854775808,"count":2147483647})");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Size, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r->Count, 2147483647);
}

TEST(JsonReader, SyntaxErrorsAreReportedWithoutTheLibraryTag) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"cut short", "{\"a\":"},
      // The library throws another kind of exception for this one; it must not escape.
      {"number beyond a double", "{\"a\": 1e400}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseText(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Code(), ErrorCode::Invalid);
    EXPECT_THAT(r.error().Message(), ::testing::StartsWith("json: "));
    // The library starts its own texts with a bracketed tag; callers get the json: prefix in its
    // place.
    EXPECT_THAT(r.error().Message(), ::testing::Not(::testing::HasSubstr("[json.exception")));
  }
}

}  // namespace
}  // namespace mv::json
