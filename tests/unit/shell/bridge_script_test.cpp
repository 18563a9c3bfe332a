#include "shell/bridge_script.h"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

using nlohmann::json;

TEST(BridgeMessage, TellsDragPressesFromCalls) {
  EXPECT_TRUE(IsDragMessage(json{{"drag", true}}));
  EXPECT_FALSE(IsDragMessage(json{{"drag", false}}));
  EXPECT_FALSE(IsDragMessage(json{{"drag", "yes"}}));
  EXPECT_FALSE(IsDragMessage(json{{"id", 1}, {"op", "AppInfo"}, {"args", json::array()}}));
}

TEST(BridgeScript, EmbedsValuesAsSafeLiterals) {
  // A message with quotes, a script end tag and the two separators JavaScript once refused.
  const std::string nasty = "a\"b'</script>\xE2\x80\xA8\xE2\x80\xA9\\n";
  const std::string script = AnswerScript(json{{"id", 3}, {"error", nasty}, {"code", "busy"}});
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_NE(script.find(R"(window.__mvBridgeAnswer({"code":"busy","error":"a\"b'</script>\u2028\u2029\\n","id":3}))"),
            std::string::npos)
      << script;

  // Invalid UTF-8 in a file name must not break the answer.
  EXPECT_NE(JsLiteral(json("bad\xFF")).find("bad"), std::string::npos);

  const std::string event = EventScript("dl:progress", json{{"component_id", "x"}, {"percent", 50}});
  EXPECT_NE(event.find(R"(window.__mvBridgeEvent("dl:progress", {"component_id":"x","percent":50}))"),
            std::string::npos)
      << event;
  EXPECT_NE(AnswerScript(json{{"id", "id-1"}, {"result", nullptr}}).find(R"(({"id":"id-1","result":null}))"),
            std::string::npos);
}

}  // namespace
}  // namespace mv::shell
