/*
 * Feeds JSON text to DecodeWebMessage and checks which kind of message comes out, or which
 * refusal. A good message becomes one of three alternatives: a page call, a drag start or a new
 * set of drag regions. The last test goes the other way, from an event to the text sent to the
 * page.
 */
#include "shell_win/web_message_codec.h"

#include <gtest/gtest.h>

#include "support/cjk_text.h"

namespace mv::shellwin {
namespace {

using nlohmann::json;

TEST(WebMessageCodec, DecodesCallsDragsAndRegions) {
  auto call = DecodeWebMessage(R"({"id": 7, "op": "AppInfo", "args": [1, "x"]})");
  ASSERT_TRUE(call) << call.error().Message();
  const auto& c = std::get<bridge::PageCall>(*call);
  // The id stays a JSON value, since the page may number its calls with numbers or strings.
  EXPECT_EQ(c.id, json(7));
  EXPECT_EQ(c.op, "AppInfo");
  EXPECT_EQ(c.args, json::array({1, "x"}));

  auto drag = DecodeWebMessage(R"({"drag": true, "x": 12.5, "y": 30})");
  ASSERT_TRUE(drag);
  EXPECT_DOUBLE_EQ(std::get<DragStart>(*drag).x, 12.5);
  EXPECT_DOUBLE_EQ(std::get<DragStart>(*drag).y, 30);

  auto regions = DecodeWebMessage(R"({"dragRegions": {"drag": [[0, 0, 960, 40]], "noDrag": [[900, 4, 30, 30]]}})");
  ASSERT_TRUE(regions);
  const auto& r = std::get<RegionsChanged>(*regions).regions;
  ASSERT_EQ(r.drag.size(), 1u);
  ASSERT_EQ(r.noDrag.size(), 1u);
  EXPECT_DOUBLE_EQ(r.noDrag[0].x, 900);
}

// Refusals read as Chinese, and the conditions the GTK window's bridge also meets carry its wording.
TEST(WebMessageCodec, RefusesMessagesThatCannotBeAnswered) {
  const std::string notAnObject = "页面消息不是 JSON 对象";
  const std::string noId = "页面调用缺少数字或字符串编号（id）";
  const struct {
    const char* text;
    std::string want;  // "" = any Chinese text
  } cases[] = {
      {"", notAnObject},
      {"{", notAnObject},
      {"[1]", notAnObject},
      {"42", notAnObject},
      {R"({"op": "AppInfo", "args": "[]"})", noId},
      {R"({"id": null, "op": "x"})", noId},
      {R"({"id": {}, "op": "x"})", noId},
      {R"({"drag": true, "x": 1})", ""},
      {R"({"dragRegions": {"drag": [[0, 0, 1]]}})", ""},
      {R"({"dragRegions": {"noDrag": 3}})", ""},
      {R"({"dragRegions": [1]})", ""},
  };
  // The first message with an op lacks an id and also has text for args, and the missing id is
  // what must be reported. A null or object id counts as missing. The drag case lacks y, and the
  // rectangle [0, 0, 1] has three numbers where four are needed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = DecodeWebMessage(c.text);
    ASSERT_FALSE(decoded);
    const std::string message = decoded.error().Message();
    // An empty want accepts differing wording but still demands Chinese text, so an untranslated
    // parser error would fail.
    if (c.want.empty())
      EXPECT_TRUE(mv::testing::HasCjk(message)) << message;
    else
      EXPECT_EQ(message, c.want);
  }
}

TEST(WebMessageCodec, EventsCarryTheirNameAndData) {
  json e = EventMessage("dl:progress", json{{"id", "x"}, {"percent", 50}});
  EXPECT_EQ(e["event"], "dl:progress");
  EXPECT_EQ(e["data"]["percent"], 50);
  // Text the page cannot take (invalid UTF-8 from a file name) is replaced, not thrown.
  EXPECT_NO_THROW(MessageText(EventMessage("app:close-request", std::string("bad \xff name"))));
}

}  // namespace
}  // namespace mv::shellwin
