/*
 * Compares the text Dump makes from small nlohmann values, byte for byte: escaping, key order,
 * indentation and broken UTF-8.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

namespace mv::json {
namespace {

TEST(JsonWriter, EscapesHtmlCharactersAndLineSeparatorsInsideStrings) {
  nlohmann::ordered_json j = {{"b<>&", "x<y>&z"}, {"sep", "a\u2028b\u2029c"}, {"ctl", "t\tn\n\x01"}};
  EXPECT_EQ(Dump(j), R"({"b\u003c\u003e\u0026":"x\u003cy\u003e\u0026z","sep":"a\u2028b\u2029c","ctl":"t\tn\n\u0001"})");
  // With escapeHTML off, <, > and & come out raw, while U+2028 and U+2029 stay escaped.
  EXPECT_EQ(Dump(j, {.indent = -1, .escapeHTML = false}),
            "{\"b<>&\":\"x<y>&z\",\"sep\":\"a\\u2028b\\u2029c\",\"ctl\":\"t\\tn\\n\\u0001\"}");
}

TEST(JsonWriter, KeepsKeyOrderAndIndentsByTwoBlanks) {
  nlohmann::ordered_json j;
  j["zeta"] = "中文";
  j["alpha"] = nlohmann::ordered_json::array();
  j["mid"] = nlohmann::ordered_json::object();
  EXPECT_EQ(Dump(j, {.indent = 2}), "{\n  \"zeta\": \"中文\",\n  \"alpha\": [],\n  \"mid\": {}\n}");
}

TEST(JsonWriter, ReplacesInvalidUtf8InsteadOfThrowing) {
  // The byte 0xFF cannot occur in UTF-8; it becomes U+FFFD, the bytes EF BF BD.
  nlohmann::json j = std::string("ok\xff");
  EXPECT_EQ(Dump(j), "\"ok\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace mv::json
