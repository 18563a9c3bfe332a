/*
 * Asks ServePage for addresses under the page's origin and outside it, and checks the answers
 * against the embedded asset table. Known files come back with status 200, their content type and
 * the embedded bytes themselves; the other addresses tried get 404.
 */
#include "shell_win/page_resources.h"

#include <gtest/gtest.h>

#include "webassets/web_assets.h"

namespace mv::shellwin {
namespace {

TEST(PageResources, ServesEveryEmbeddedFileWithItsContentType) {
  ASSERT_FALSE(webassets::All().empty());
  for (const webassets::Asset& asset : webassets::All()) {
    SCOPED_TRACE(std::string(asset.path));
    PageResponse r = ServePage(std::string(kPageOrigin) + std::string(asset.path));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), asset.bytes.size());
    // Comparing the pointers, not the contents, is what proves that no copy was made.
    EXPECT_EQ(r.body.data(), asset.bytes.data()) << "served from the executable, not a copy";
    EXPECT_NE(r.headers.find("Content-Type: " + std::string(asset.contentType)), std::string::npos) << r.headers;
  }
}

TEST(PageResources, TheStartAddressIsTheIndexPage) {
  const webassets::Asset* index = webassets::Find("/index.html");
  ASSERT_NE(index, nullptr);
  // The query must not take part in the lookup: both addresses have to reach the same index bytes.
  for (std::string uri : {std::string(kPageOrigin) + "/", std::string(kPageOrigin) + "/?x=1"}) {
    PageResponse r = ServePage(uri);
    EXPECT_EQ(r.status, 200) << uri;
    EXPECT_EQ(r.body.data(), index->bytes.data()) << uri;
  }
}

TEST(PageResources, AnswersNotFoundOutsideThePage) {
  // Among these are a path that climbs with .., a host name that merely continues a similar one,
  // plain http and an empty address.
  for (std::string uri : {std::string(kPageOrigin) + "/no-such-file.js", std::string(kPageOrigin) + "/assets/../../x",
                          std::string("https://app.morvelant.invalid.example/index.html"),
                          std::string("http://app.morvelant.invalid/index.html"),
                          std::string("https://example.org/index.html"), std::string("")}) {
    PageResponse r = ServePage(uri);
    EXPECT_EQ(r.status, 404) << uri;
    EXPECT_EQ(r.reason, "Not Found");
  }
}

}  // namespace
}  // namespace mv::shellwin
