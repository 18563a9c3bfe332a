#include "core/catalog/catalogue_fetch.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_server.h"

namespace mv::manifest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A port that nothing listens on: bound, then closed again.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class CatalogueFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server.server();
    s.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
      userAgent = req.get_header_value("User-Agent");
      accept = req.get_header_value("Accept");
      res.set_content(R"({"manifest_version":1})", "application/json");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(9 * 1024 * 1024, 'x'), "application/json");
    });
    s.Get("/to-ok", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("{\"manifest_version\":", 20);
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        sink.done();
        return true;
      });
    });
    s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status != 204) res.set_content(R"({"manifest_version":1})", "application/json");
    });
    server.Start();
  }

  testing::LoopbackServer server;
  std::string userAgent, accept;
};

TEST_F(CatalogueFetch, ReadsA200BodyWithTheTwoHeadersAndFollowsRedirects) {
  auto body = FetchCatalogue(server.URL("/ok"));
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  EXPECT_EQ(*body, R"({"manifest_version":1})");
  EXPECT_EQ(userAgent, "Morvelant-Downloader/0.1");
  EXPECT_EQ(accept, "application/json");

  auto redirected = FetchCatalogue(server.URL("/to-ok"));
  ASSERT_TRUE(redirected.has_value()) << redirected.error().Message();
  EXPECT_EQ(*redirected, R"({"manifest_version":1})");
}

TEST_F(CatalogueFetch, AnyStatusButExactly200IsRefused) {
  for (int status : {204, 201, 404, 500}) {
    SCOPED_TRACE(status);
    auto body = FetchCatalogue(server.URL("/status/" + std::to_string(status)));
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().Message(), "下载 Manifest 失败：HTTP " + std::to_string(status));
    EXPECT_EQ(body.error().Code(), ErrorCode::Http);
  }
}

TEST_F(CatalogueFetch, BodyIsCutAtTheCapWithoutAnError) {
  auto body = FetchCatalogue(server.URL("/big"));
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  EXPECT_EQ(body->size(), 8u * 1024u * 1024u);
}

TEST_F(CatalogueFetch, OnlyHttpAndHttpsAreSpokenEvenAfterARedirect) {
  struct Case {
    std::string address;
    const char* fragment;
  } cases[] = {
      {"file:///etc/passwd", "unsupported protocol scheme \"file\""},
      {"ftp://127.0.0.1/manifest.json", "unsupported protocol scheme \"ftp\""},
      {server.URL("/to-file"), ""},
      {server.URL("/loop"), ""},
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
  auto body = FetchCatalogue("https://Downloads.Morvelant.INVALID./manifest.json");
  ASSERT_FALSE(body.has_value());
  EXPECT_THAT(body.error().Message(), HasSubstr("Could not resolve host: Downloads.Morvelant.INVALID."));
}

TEST_F(CatalogueFetch, ABodyThatStallsPastTheLimitIsAReadFailure) {
  auto body = FetchCatalogue(server.URL("/stall"), {.timeoutSeconds = 1});
  ASSERT_FALSE(body.has_value());
  EXPECT_THAT(body.error().Message(), StartsWith("读取 Manifest 失败："));
}

TEST_F(CatalogueFetch, AMalformedAddressIsReturnedAsItsOwnError) {
  auto body = FetchCatalogue("http://[::1");
  ASSERT_FALSE(body.has_value());
  EXPECT_THAT(body.error().Message(), StartsWith("parse \"http://[::1\": "));
}

}  // namespace
}  // namespace mv::manifest
