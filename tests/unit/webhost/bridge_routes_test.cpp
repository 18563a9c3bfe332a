/*
 * Checks the decision BridgeRoutes makes from a request head alone, without a server or socket.
 * Decide returns one of three things: a finished reply with a status, an operation to run or an
 * event stream to open. Host and Origin must be the server's own, and the api calls and events
 * also need the token in its own field; page files are served without one.
 */
#include "webhost/bridge_routes.h"

#include <gtest/gtest.h>

namespace mv::webhost {
namespace {

// The Host and Origin texts in the table spell this port out, so they must change together with
// it.
constexpr int kPort = 4711;
const std::string kToken(64, 'a');

BridgeRoutes routes() { return BridgeRoutes({"AppInfo", "QuitApp"}, kToken, kPort); }

TEST(BridgeRoutes, DecidesEachRequestAfterTheGuards) {
  struct Case {
    const char* name;
    RequestHead head;
    int status;  // 0: not a reply
    const char* operation;
    bool stream;
  };
  const std::string host = "127.0.0.1:4711";
  // RequestHead only views its texts: keep them alive beside the table.
  const std::string queryToken = "/api/events?token=" + kToken;
  const std::string callQueryToken = "/api/call/AppInfo?token=" + kToken;
  // As long as the real token, so it can only be refused for its content.
  const std::string wrongToken(64, 'b');
  const Case cases[] = {
      {"operation", {"POST", "/api/call/AppInfo", host, false, "", kToken}, 0, "AppInfo", false},
      {"operation on localhost", {"POST", "/api/call/QuitApp", "localhost:4711", false, "", kToken}, 0, "QuitApp", false},
      {"unknown operation", {"POST", "/api/call/Nope", host, false, "", kToken}, 404, nullptr, false},
      {"operation without token", {"POST", "/api/call/AppInfo", host, false, "", ""}, 403, nullptr, false},
      {"operation with wrong token", {"POST", "/api/call/AppInfo", host, false, "", wrongToken}, 403, nullptr, false},
      {"foreign Host", {"POST", "/api/call/AppInfo", "evil.example:4711", false, "", kToken}, 403, nullptr, false},
      {"foreign Origin", {"POST", "/api/call/AppInfo", host, true, "http://evil.example", kToken}, 403, nullptr, false},
      {"own Origin", {"POST", "/api/call/AppInfo", host, true, "http://127.0.0.1:4711", kToken}, 0, "AppInfo", false},
      {"operation by GET", {"GET", "/api/call/AppInfo", host, false, "", kToken}, 404, nullptr, false},
      {"event stream", {"GET", "/api/events", host, false, "", kToken}, 0, nullptr, true},
      {"event stream without token", {"GET", "/api/events", host, false, "", ""}, 403, nullptr, false},
      {"event stream, token in the address", {"GET", queryToken, host, false, "", ""}, 403, nullptr, false},
      {"event stream with wrong token", {"GET", "/api/events", host, false, "", wrongToken}, 403, nullptr, false},
      {"call, token in the address", {"POST", callQueryToken, host, false, "", ""}, 403, nullptr, false},
      {"other api path", {"GET", "/api/other", host, false, "", kToken}, 404, nullptr, false},
      {"page", {"GET", "/?token=x", host, false, "", ""}, 200, nullptr, false},
      {"page for a foreign Host", {"GET", "/", "evil.example", false, "", ""}, 403, nullptr, false},
      {"missing file", {"GET", "/no-such-file.js", host, false, "", ""}, 404, nullptr, false},
      {"broken escape", {"GET", "/%zz", host, false, "", ""}, 404, nullptr, false},
  };
  const BridgeRoutes r = routes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Route route = r.Decide(c.head);
    // A nonzero status expects a reply, a named operation expects that operation, and a row with
    // neither expects the event stream. The page row thus expects a Reply with 200, while a
    // granted call has status 0.
    if (c.status) {
      const Reply* reply = std::get_if<Reply>(&route);
      // get_if gives null when the route holds another alternative, so this must stop the test
      // before the status is read.
      ASSERT_NE(reply, nullptr);
      EXPECT_EQ(reply->status, c.status);
    } else if (c.operation) {
      const RunOperation* op = std::get_if<RunOperation>(&route);
      ASSERT_NE(op, nullptr);
      EXPECT_EQ(op->name, c.operation);
    } else {
      EXPECT_TRUE(std::holds_alternative<OpenEventStream>(route));
    }
  }
}

// The query is cut off and escapes are decoded, so %20 becomes a space. An incomplete escape such
// as %2 gives an empty path, not a partly decoded one.
TEST(BridgeRoutes, PathDecoding) {
  EXPECT_EQ(TargetPath("/a%20b/c?d=e"), "/a b/c");
  EXPECT_EQ(TargetPath("/a%2"), "");
}

}  // namespace
}  // namespace mv::webhost
