#include "cli/selection.h"

#include <gtest/gtest.h>

namespace mv::cli {
namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;

const json kComponents = json::array({{{"id", "idea_kit"}}, {{"id", "ios_console"}}, {{"id", "ios_ide_plugin"}},
                                      {{"id", "ios_disk_image"}}});
const json kSuites = json::array(
    {{{"id", "ios_usb_basic"}, {"component_ids", {"ios_console", "ios_disk_image"}}},
     {{"id", "devtools_ios"}, {"component_ids", {"idea_kit", "ios_ide_plugin"}}},
     {{"id", "empty_suite"}, {"component_ids", nullptr}},
     // A suite named like a component: the component is meant.
     {{"id", "idea_kit"}, {"component_ids", {"ios_console"}}}});

TEST(ExpandSelection, SuitesExpandInTheirOrderWithoutRepeats) {
  struct Case {
    const char* name;
    Ids targets;
    Ids want;
  } cases[] = {
      {"one suite", {"ios_usb_basic"}, {"ios_console", "ios_disk_image"}},
      {"ids and a suite overlap", {"ios_disk_image", "ios_usb_basic", "devtools_ios"},
       {"ios_disk_image", "ios_console", "idea_kit", "ios_ide_plugin"}},
      {"a component id wins over a suite id", {"idea_kit"}, {"idea_kit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ids = ExpandSelection(c.targets, kSuites, kComponents);
    ASSERT_TRUE(ids) << ids.error().Message();
    EXPECT_EQ(*ids, c.want);
  }
}

TEST(ExpandSelection, RefusesWhatTheCatalogueDoesNotHold) {
  auto unknown = ExpandSelection({"ios_console", "Ios_Console"}, kSuites, kComponents);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "未找到组件或套件：Ios_Console") << "ids are case-sensitive";
  auto empty = ExpandSelection({"empty_suite"}, kSuites, kComponents);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "套件 empty_suite 没有组件");
}

}  // namespace
}  // namespace mv::cli
