/*
 * Checks how page messages become calls, how results and errors become answers, and that the
 * transports agree on the answer to a call. Text goes through ParseMessage and DecodeCall to a
 * PageCall; the Transports fixture submits it to one CallDispatcher over a DownloaderService in a
 * temporary home, waits, and carries the answer back in each transport's own encoding. WebView2
 * takes part in each build, WebKit and HTTP only when their macros are defined.
 */
#include "bridge/call_dispatcher.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
#include "shell_win/web_message_codec.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#ifdef MV_TEST_WEB_TRANSPORT
#include "webhost/bridge_routes.h"
#endif
#ifdef MV_TEST_WEBKIT_TRANSPORT
#include "shell/bridge_script.h"
#endif

namespace mv::bridge {
namespace {

using nlohmann::json;

// Decoding has two stages with their own messages: ParseMessage refuses text that is not a JSON
// object, DecodeCall an object without a number or string as id.
TEST(PageCallDecoding, TakesCallsAndRefusesWhatCannotBeAnswered) {
  auto call = DecodeCall(*ParseMessage(R"({"id": 7, "op": "InstallComponent", "args": ["ios_console"]})"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, json(7));
  EXPECT_EQ(call->op, "InstallComponent");
  EXPECT_EQ(call->args, json::array({"ios_console"}));
  // Missing arguments are none; arguments of the wrong shape go on for the table to refuse.
  EXPECT_EQ(DecodeCall(*ParseMessage(R"({"id": "a1", "op": "AppInfo"})"))->args, json::array());
  EXPECT_TRUE(DecodeCall(*ParseMessage(R"({"id": 1, "op": "AppInfo", "args": {"x": 1}})"))->args.is_object());

  const std::string notAnObject = "页面消息不是 JSON 对象", noId = "页面调用缺少数字或字符串编号（id）";
  const struct {
    const char* text;
    std::string want;
  } refused[] = {
      {"", notAnObject},         {"{not json", notAnObject},
      {"[1, 2]", notAnObject},   {"\"AppInfo\"", notAnObject},
      {R"({"op": "AppInfo"})", noId}, {R"({"id": null, "op": "AppInfo"})", noId},
      {R"({"id": {}, "op": "AppInfo"})", noId},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    auto message = ParseMessage(c.text);
    // A parse error is moved into the result type of DecodeCall, so that both stages are checked
    // by the same lines below.
    auto decoded = message ? DecodeCall(*message) : Result<PageCall>(Fail(message.error()));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().Message(), c.want);
    EXPECT_EQ(decoded.error().Code(), ErrorCode::Invalid);
  }
}

TEST(PageCallAnswer, HasOneShapeForResultsAndErrors) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Answer(3, json{{"a", 1}}), (json{{"id", 3}, {"result", {{"a", 1}}}}));
  // A null id is left out of the answer altogether, which is the form HTTP uses.
  EXPECT_EQ(Answer(nullptr, json(nullptr)), (json{{"result", nullptr}}));
  Error busy("下载已在进行中", ErrorCode::Busy);
  EXPECT_EQ(Answer("k", Fail(busy)), (json{{"id", "k"}, {"error", "下载已在进行中"}, {"code", "busy"}}));
  // The hint is a key of its own and appears only once set: the comparison above would fail on an
  // extra key.
  busy.SetHint("稍后再试");
  EXPECT_EQ(Answer("k", Fail(busy))["hint"], "稍后再试");
}

// Each transport carries a call to the one dispatcher and its answer back; whatever carries
// it, a call gets the same answer. An HTTP answer belongs to its request, so it has no id.
class Transports : public ::testing::Test {
 public:
  void SetUp() override {
    // The home is switched to the temporary folder before the service is built, so that the
    // service starts out in it.
    home_ = std::make_unique<mv::testing::ScopedHome>(dir_.path());
    service_ = std::make_unique<DownloaderService>(std::string(manifest::BuiltinCatalogueText()));
    dispatcher_ = std::make_unique<CallDispatcher>(*service_);
  }

  // Through the lanes, as every host runs a call.
  json submit(PageCall call) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<json> answer;
    // The answer may come from another thread. Notifying under the lock keeps this function from
    // returning, and destroying the condition variable on its stack, while notify_all still runs.
    EXPECT_TRUE(dispatcher_->Submit(std::move(call), [&](json a) {
      std::lock_guard lock(mu);
      answer = std::move(a);
      cv.notify_all();
    }));
    std::unique_lock lock(mu);
    // The predicate covers an answer that arrived before the wait began, and spurious wake-ups.
    cv.wait(lock, [&] { return answer.has_value(); });
    return *answer;
  }

  // The id is fixed at 1, which the comparison of the transports expects back.
  static std::string message(const std::string& op, const json& args) {
    return json{{"id", 1}, {"op", op}, {"args", args}}.dump();
  }

  // WebView2's web message, as main_window_win.cpp takes it and posts the answer.
  json webView2(const std::string& op, const json& args, const std::string&) {
    auto decoded = shellwin::DecodeWebMessage(message(op, args));
    EXPECT_TRUE(decoded);
    return json::parse(shellwin::MessageText(submit(std::get<PageCall>(std::move(*decoded)))));
  }

#ifdef MV_TEST_WEBKIT_TRANSPORT
  // WebKit's script message, as main_window.cpp takes it, answered by a script.
  json webKit(const std::string& op, const json& args, const std::string&) {
    auto parsed = ParseMessage(message(op, args));
    EXPECT_TRUE(parsed && !shell::IsDragMessage(*parsed));
    const std::string script = shell::AnswerScript(submit(*DecodeCall(*parsed)));
    const std::string open = "window.__mvBridgeAnswer(", close = "), true)";
    // Cuts the JSON out of the script between the call's opening and its closing. The closing is
    // searched from the end, since the same characters could occur inside an answer's text.
    const size_t from = script.find(open) + open.size();
    return json::parse(script.substr(from, script.rfind(close) - from));
  }
#endif

#ifdef MV_TEST_WEB_TRANSPORT
  // HTTP, as the web host routes a request and replies; the status goes along as "status".
  json http(const std::string& op, const json&, const std::string& body) {
    // The same token goes to the routes and into the request, and the host matches the port 4711,
    // so a refusal here comes from the operation's name.
    const std::string token(64, 't'), target = "/api/call/" + op;
    std::set<std::string, std::less<>> names;
    for (const std::string& name : service_->OperationNames()) names.insert(name);
    webhost::BridgeRoutes routes(names, token, 4711);
    auto route = routes.Decide(webhost::RequestHead{"POST", target, "127.0.0.1:4711", false, "", token});
    webhost::Reply reply;
    // The routes either refuse at once with a finished reply, as for an unknown operation, or let
    // the call go on to the dispatcher.
    if (auto* refused = std::get_if<webhost::Reply>(&route)) {
      reply = *refused;
    } else {
      PageCall call = CallOfBody(op, body);
      // Read before the call is moved away below. Arguments that are not a list are what turns the
      // reply's status into 400.
      const bool malformed = !call.args.is_array();
      reply = webhost::BridgeRoutes::ReplyTo(submit(std::move(call)), malformed);
    }
    json answer = json::parse(reply.body);
    answer["status"] = reply.status;
    return answer;
  }
#endif

  // Members are destroyed in reverse order: the dispatcher before the service it uses, then the
  // home setting, and the folder last.
  mv::testing::TempDir dir_;
  std::unique_ptr<mv::testing::ScopedHome> home_;
  std::unique_ptr<DownloaderService> service_;
  std::unique_ptr<CallDispatcher> dispatcher_;
};

TEST_F(Transports, GiveTheSameAnswerToEveryCall) {
  using Transport = std::function<json(Transports&, const std::string&, const json&, const std::string&)>;
  // Each entry is a pointer to a member function; std::function passes the fixture as its first
  // argument.
  std::vector<std::pair<const char*, Transport>> transports = {{"WebView2", &Transports::webView2}};
#ifdef MV_TEST_WEBKIT_TRANSPORT
  transports.emplace_back("WebKit", &Transports::webKit);
#endif
#ifdef MV_TEST_WEB_TRANSPORT
  transports.emplace_back("HTTP", &Transports::http);
#endif
  // Only a malformed call (400) and an unknown operation (404) show in the HTTP status; a refusal
  // by the operation itself still travels with 200 and its code. In the first row the desktop
  // pages post the string "[1,", which is no list either, so they too get "invalid".
  const struct {
    const char* what;
    const char* op;
    json args;         // as the desktop pages post them
    const char* body;  // the same call over HTTP
    const char* code;  // nullptr: a result
    int status;
  } cases[] = {
      {"malformed JSON", "AppInfo", "[1,", "[1,", "invalid", 400},
      {"arguments not a list", "AppInfo", json{{"a", 1}}, R"({"a": 1})", "invalid", 400},
      {"unknown operation", "NoSuchOperation", json::array(), "[]", "not_found", 404},
      {"too many arguments", "AppInfo", json::array({1}), "[1]", "invalid", 200},
      {"too few arguments", "OpenURL", json::array(), "[]", "invalid", 200},
      {"wrong argument type", "OpenURL", json::array({5}), "[5]", "invalid", 200},
      {"a refusal with its code", "StartDownloads", json::array({json::array({"idea_kit"})}), R"([["idea_kit"]])",
       "no_root", 200},
      {"the host's own refusal", "SelectInstallDirectory", json::array({""}), R"([""])", "not_ready", 200},
      {"a success", "GetInstallRoot", json::array(), "[]", nullptr, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<json> first;
    for (const auto& [name, carry] : transports) {
      SCOPED_TRACE(name);
      json answer = carry(*this, c.op, c.args, c.body);
      // The status and the id belong to the transport, so they are checked and then removed; what
      // remains must be equal.
      if (std::string(name) == "HTTP") {
        EXPECT_EQ(answer["status"], c.status);
        answer.erase("status");
      } else {
        EXPECT_EQ(answer["id"], json(1));
        answer.erase("id");
      }
      if (c.code) {
        EXPECT_EQ(answer.value("code", ""), c.code) << answer.dump();
        EXPECT_FALSE(answer.contains("result"));
      } else {
        EXPECT_TRUE(answer.contains("result")) << answer.dump();
      }
      // The first transport's answer becomes the reference for the others, error texts included.
      if (!first) first = answer;
      EXPECT_EQ(answer, *first) << "the first transport answered " << first->dump();
    }
  }
}

}  // namespace
}  // namespace mv::bridge
