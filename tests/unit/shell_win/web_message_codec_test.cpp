#include "shell_win/web_message_codec.h"

#include <gtest/gtest.h>

#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
#include "support/cjk_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "webhost/bridge_routes.h"

namespace mv::shellwin {
namespace {

using nlohmann::json;

TEST(WebMessageCodec, DecodesCallsDragsAndRegions) {
  auto call = DecodeWebMessage(R"({"id": 7, "op": "AppInfo", "args": "[1, \"x\"]"})");
  ASSERT_TRUE(call) << call.error().Message();
  const auto& c = std::get<WebCall>(*call);
  EXPECT_EQ(c.id, json(7));
  EXPECT_EQ(c.op, "AppInfo");
  EXPECT_EQ(c.args, R"([1, "x"])");

  auto named = DecodeWebMessage(R"({"id": "k", "op": "AppInfo", "args": "[]"})");
  ASSERT_TRUE(named);
  EXPECT_EQ(std::get<WebCall>(*named).id, json("k"));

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = DecodeWebMessage(c.text);
    ASSERT_FALSE(decoded);
    const std::string message = decoded.error().Message();
    if (c.want.empty())
      EXPECT_TRUE(mv::testing::HasCjk(message)) << message;
    else
      EXPECT_EQ(message, c.want);
  }
}

// Every refusal reads exactly as the web host's answer for the same request, because the page
// shows the message as it is, whichever host it runs in.
class SameErrorsAsWebHost : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<mv::testing::ScopedHome>(dir_.path());
    service_ = std::make_unique<DownloaderService>(std::string(manifest::BuiltinCatalogueText()));
    for (const std::string& name : service_->OperationNames()) operations_.insert(name);
  }

  json desktop(const std::string& op, const std::string& args) {
    return AnswerCall(WebCall{json(1), op, args}, operations_,
                      [this](const std::string& name, const json& a) { return service_->Call(name, a); });
  }

  json web(const std::string& op, const std::string& body) {
    // RequestHead only views its texts: they live beside it.
    const std::string token(64, 't');
    webhost::BridgeRoutes routes(operations_, token, 4711);
    const std::string target = "/api/call/" + op;
    webhost::RequestHead head{"POST", target, "127.0.0.1:4711", false, "", token};
    auto route = routes.Decide(head);
    if (auto* reply = std::get_if<webhost::Reply>(&route)) return json::parse(reply->body);
    return json::parse(webhost::BridgeRoutes::RunCall(*service_, op, body).body);
  }

  mv::testing::TempDir dir_;
  std::unique_ptr<mv::testing::ScopedHome> home_;
  std::unique_ptr<DownloaderService> service_;
  std::set<std::string, std::less<>> operations_;
};

TEST_F(SameErrorsAsWebHost, ForMalformedArgumentsUnknownOperationsAndWrongCounts) {
  ASSERT_EQ(operations_.size(), 43u);
  struct Case {
    const char* what;
    const char* op;
    const char* args;
    const char* code;
  };
  const Case cases[] = {
      {"malformed JSON", "AppInfo", "[1,", "invalid"},
      {"arguments not a list", "AppInfo", R"({"a": 1})", "invalid"},
      {"no arguments at all", "AppInfo", "", "invalid"},
      {"unknown operation", "NoSuchOperation", "[]", "not_found"},
      {"too many arguments", "AppInfo", "[1]", "invalid"},
      {"too few arguments", "OpenURL", "[]", "invalid"},
      {"wrong argument type", "OpenURL", "[5]", "invalid"},
      {"the operation's own failure", "SelectInstallDirectory", R"([""])", "not_ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json ours = desktop(c.op, c.args);
    json theirs = web(c.op, c.args);
    ASSERT_TRUE(theirs.contains("error")) << theirs.dump();
    ASSERT_TRUE(ours.contains("error")) << ours.dump();
    EXPECT_EQ(ours["error"], theirs["error"]);
    EXPECT_EQ(ours["code"], c.code);
    EXPECT_EQ(theirs["code"], c.code);
    EXPECT_EQ(ours["id"], json(1));
    EXPECT_FALSE(ours.contains("result"));
  }
}

TEST_F(SameErrorsAsWebHost, AnswersAnOperationWithItsResult) {
  json ours = desktop("AppInfo", "[]");
  ASSERT_TRUE(ours.contains("result")) << ours.dump();
  EXPECT_EQ(ours["result"], web("AppInfo", "[]")["result"]);
  EXPECT_EQ(ours["id"], json(1));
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
