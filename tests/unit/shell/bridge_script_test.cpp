#include "shell/bridge_script.h"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

using nlohmann::json;

TEST(BridgeMessage, DecodesCallsAndDrags) {
  auto call = ParseBridgeMessage(R"({"id": 7, "op": "InstallComponent", "args": ["ios_console"]})");
  ASSERT_TRUE(call);
  const auto& c = std::get<CallMessage>(*call);
  EXPECT_EQ(c.id, 7);
  EXPECT_EQ(c.op, "InstallComponent");
  EXPECT_EQ(c.args, json::array({"ios_console"}));

  auto noArgs = ParseBridgeMessage(R"({"id": "a1", "op": "AppInfo"})");
  ASSERT_TRUE(noArgs);
  EXPECT_EQ(std::get<CallMessage>(*noArgs).args, json::array());

  // Args of the wrong shape are passed on for the operation table to refuse with a message.
  auto oddArgs = ParseBridgeMessage(R"({"id": 1, "op": "AppInfo", "args": {"x": 1}})");
  ASSERT_TRUE(oddArgs);
  EXPECT_TRUE(std::get<CallMessage>(*oddArgs).args.is_object());

  auto drag = ParseBridgeMessage(R"({"drag": true})");
  ASSERT_TRUE(drag);
  EXPECT_TRUE(std::holds_alternative<DragMessage>(*drag));
}

TEST(BridgeMessage, RefusesWhatCannotBeAnswered) {
  for (const char* text : {"", "[1,2]", "\"AppInfo\"", R"({"op": "AppInfo"})", R"({"id": null, "op": "AppInfo"})",
                           R"({"id": {}, "op": "AppInfo"})", R"({"id": 1})", R"({"id": 1, "op": 5})", "{not json"}) {
    SCOPED_TRACE(text);
    auto m = ParseBridgeMessage(text);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Code(), ErrorCode::Invalid);
  }
}

TEST(BridgeScript, EmbedsValuesAsSafeLiterals) {
  // A message with quotes, a script end tag and the two separators JavaScript once refused.
  const std::string nasty = "a\"b'</script>\xE2\x80\xA8\xE2\x80\xA9\\n";
  const std::string script = ResolveScript(3, false, nasty);
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_NE(script.find(R"(window.__mvBridgeResolve(3, false, "a\"b'</script>\u2028\u2029\\n"))"), std::string::npos)
      << script;

  // Invalid UTF-8 in a file name must not break the answer.
  EXPECT_NE(JsLiteral(json("bad\xFF")).find("bad"), std::string::npos);

  const std::string event = EventScript("dl:progress", json{{"component_id", "x"}, {"percent", 50}});
  EXPECT_NE(event.find(R"(window.__mvBridgeEvent("dl:progress", {"component_id":"x","percent":50}))"),
            std::string::npos)
      << event;
  EXPECT_NE(ResolveScript("id-1", true, nullptr).find(R"(("id-1", true, null))"), std::string::npos);
}

}  // namespace
}  // namespace mv::shell
