#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "webassets/web_assets.h"

namespace mv::webassets {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The page's own copy of the icon may lag behind the drawing: the programs must carry the
// picture rendered from the SVG in this build, under the name the page asks for.
TEST(AppIcon, IsTheIconRenderedInThisBuildUnderThePagesName) {
  const std::string rendered = readFile(MV_BINARY_DIR "/icons/hicolor/256x256/apps/morvelant-downloader.png");
  ASSERT_FALSE(rendered.empty());
  const Asset* served = Find("/appicon.png");
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served->contentType, "image/png");
  EXPECT_TRUE(served->bytes == rendered) << "the embedded appicon.png is not this build's rendering";
  EXPECT_TRUE(AppIcon() == rendered);
}

}  // namespace
}  // namespace mv::webassets
