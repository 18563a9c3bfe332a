/*
 * Tests FetchCatalogue alone: it returns the raw body of an address or an error, and does not
 * judge whether the bytes are a catalogue. The fixture writes the bodies, registers the faults and
 * then starts the server; each test fetches one or more of those addresses. The error text tells
 * the stage apart: one prefix for a failed request or status, another for a body that breaks off,
 * and a third for an address that cannot be parsed.
 */
#include "core/catalog/catalogue_fetch.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fault_server.h"
#include "support/temp_dir.h"

namespace mv::manifest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::Fault;
using testsupport::FaultServer;

constexpr const char* kCatalogue = R"({"manifest_version":1})";

class CatalogueFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(site / "ok", kCatalogue);
    testing::WriteFile(site / "big", std::string(9 * 1024 * 1024, 'x'));
    // The first bytes of a catalogue, then nothing until the server stops.
    testing::WriteFile(site / "stall", kCatalogue);
    // The body has 22 bytes, so 20 of them end just before the final `1}`: status and headers have
    // arrived, but the body never completes.
    server.AddFault("stall", {.kind = Fault::StallAfter, .bytes = 20, .times = Fault::kEvery});
    server.AddFault("to-ok", {.kind = Fault::Redirect, .location = "/ok", .times = Fault::kEvery});
    server.AddFault("to-file", {.kind = Fault::Redirect, .location = "file:///etc/passwd", .times = Fault::kEvery});
    // Redirects to itself, so following it can end only by the client giving up.
    server.AddFault("loop", {.kind = Fault::Redirect, .location = "/loop", .times = Fault::kEvery});
    for (int status : {201, 204, 404, 500})
      server.AddFault("status/" + std::to_string(status), {.kind = Fault::Status, .status = status, .times = Fault::kEvery});
    ASSERT_TRUE(server.Start());
  }

  // A port that nothing listens on: served, then closed again.
  int closedPort() {
    // The port number is copied into the return value before `gone` is destroyed, so the caller
    // gets a port that was free a moment ago. EXPECT is used because ASSERT cannot return from a
    // function with a result.
    FaultServer gone(site.path());
    EXPECT_TRUE(gone.Start());
    return gone.Port();
  }

  testing::TempDir site;
  FaultServer server{site.path()};
};

TEST_F(CatalogueFetch, ReadsA200BodyWithTheTwoHeadersAndFollowsRedirects) {
  auto body = FetchCatalogue(server.URL("ok"));
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  EXPECT_EQ(*body, R"({"manifest_version":1})");
  // Counted before the redirect test below adds its own requests.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].userAgent, "Morvelant-Downloader/0.1");
  EXPECT_EQ(server.Requests()[0].accept, "application/json");

  auto redirected = FetchCatalogue(server.URL("to-ok"));
  ASSERT_TRUE(redirected.has_value()) << redirected.error().Message();
  EXPECT_EQ(*redirected, R"({"manifest_version":1})");
}

// 201 and 204 are in the success range but are refused just like 404 and 500.
TEST_F(CatalogueFetch, AnyStatusButExactly200IsRefused) {
  for (int status : {204, 201, 404, 500}) {
    SCOPED_TRACE(status);
    auto body = FetchCatalogue(server.URL("status/" + std::to_string(status)));
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().Message(), "下载 Manifest 失败：HTTP " + std::to_string(status));
    EXPECT_EQ(body.error().Code(), ErrorCode::Http);
  }
}

TEST_F(CatalogueFetch, BodyIsCutAtTheCapWithoutAnError) {
  auto body = FetchCatalogue(server.URL("big"));
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  // 9 MiB are served and exactly 8388608 bytes come back as a success, so a caller learns of the
  // cut only when parsing fails.
  EXPECT_EQ(body->size(), 8u * 1024u * 1024u);
}

TEST_F(CatalogueFetch, OnlyHttpAndHttpsAreSpokenEvenAfterARedirect) {
  struct Case {
    std::string address;
    const char* fragment;
  } cases[] = {
      {"file:///etc/passwd", "unsupported protocol scheme \"file\""},
      {"ftp://127.0.0.1/manifest.json", "unsupported protocol scheme \"ftp\""},
      {server.URL("to-file"), ""},
      {server.URL("loop"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto body = FetchCatalogue(c.address);
    ASSERT_FALSE(body.has_value());
    EXPECT_THAT(body.error().Message(), StartsWith("下载 Manifest 失败：Get \"" + c.address + "\": "));
    EXPECT_THAT(body.error().Message(), HasSubstr(c.fragment));
    ASSERT_NE(body.error().Cause(), nullptr);
  }
}

TEST_F(CatalogueFetch, DeadServersAreTransportFailures) {
  // One address has a host but no listener, the other a name under .invalid, which is reserved
  // never to resolve. Both must carry the Network code.
  for (std::string address : {"http://127.0.0.1:" + std::to_string(closedPort()) + "/manifest.json",
                              std::string("https://downloads.morvelant.invalid/manifest.json")}) {
    SCOPED_TRACE(address);
    auto body = FetchCatalogue(address);
    ASSERT_FALSE(body.has_value());
    EXPECT_THAT(body.error().Message(), StartsWith("下载 Manifest 失败：Get \""));
    EXPECT_TRUE(body.error().Is(ErrorCode::Network));
  }
}

TEST(CatalogueFetchNames, ReservedInvalidNamesAreNeverLookedUp) {
  // Mixed case and the trailing dot must not hide the reserved ending, and the message keeps the
  // name as it was written.
  auto body = FetchCatalogue("https://Downloads.Morvelant.INVALID./manifest.json");
  ASSERT_FALSE(body.has_value());
  EXPECT_THAT(body.error().Message(), HasSubstr("Could not resolve host: Downloads.Morvelant.INVALID."));
}

TEST_F(CatalogueFetch, ABodyThatStallsPastTheLimitIsAReadFailure) {
  // The one-second limit keeps the test short. Since the response had begun, the failure is
  // reported as reading and not as downloading.
  auto body = FetchCatalogue(server.URL("stall"), {.timeoutSeconds = 1});
  ASSERT_FALSE(body.has_value());
  EXPECT_THAT(body.error().Message(), StartsWith("读取 Manifest 失败："));
}

TEST_F(CatalogueFetch, AMalformedAddressIsReturnedAsItsOwnError) {
  // The IPv6 bracket is never closed, so the error comes from parsing and lacks the download
  // prefix.
  auto body = FetchCatalogue("http://[::1");
  ASSERT_FALSE(body.has_value());
  EXPECT_THAT(body.error().Message(), StartsWith("无法解析地址 \"http://[::1\"："));
}

}  // namespace
}  // namespace mv::manifest
