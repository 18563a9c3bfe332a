/*
 * Checks how a window point in physical pixels becomes caption or client, given regions in CSS
 * pixels and a scale. Caption needs a drag rectangle around the point and no control rectangle
 * over it.
 */
#include "shell_win/drag_regions.h"

#include <gtest/gtest.h>

namespace mv::shellwin {
namespace {

// The page's title bar: 960 × 40 CSS pixels, its window buttons at the right end.
const DragRegions kTitleBar{{{0, 0, 960, 40}}, {{860, 5, 30, 30}, {900, 5, 30, 30}}};

TEST(DragRegions, HitTestFollowsTheTitleBarAndItsControls) {
  struct Case {
    const char* what;
    int x, y;
    double scale;
    Hit hit;
  };
  // Right and bottom edges are exclusive. At scale 1.5 the bar ends at 40 × 1.5 = 60, so y 55 is
  // inside and 61 is below; x 1305 / 1.5 = 870 lies on the first button, which spans 860 to 890.
  const Case cases[] = {
      {"title bar", 100, 20, 1.0, Hit::Caption},
      {"top left corner", 0, 0, 1.0, Hit::Caption},
      {"below the title bar", 100, 40, 1.0, Hit::Client},
      {"right edge is outside", 960, 20, 1.0, Hit::Client},
      {"on a button", 870, 20, 1.0, Hit::Client},
      {"between the buttons", 895, 20, 1.0, Hit::Caption},
      {"page body", 400, 500, 1.0, Hit::Client},
      {"150 %: title bar in physical pixels", 150, 55, 1.5, Hit::Caption},
      {"150 %: below it", 150, 61, 1.5, Hit::Client},
      {"150 %: on a button", 1305, 30, 1.5, Hit::Client},
      {"no scale counts as 1", 100, 20, 0.0, Hit::Caption},
      {"a negative point", -1, 20, 1.0, Hit::Client},
  };
  for (const Case& c : cases) EXPECT_EQ(HitTest(kTitleBar, c.x, c.y, c.scale), c.hit) << c.what;
}

TEST(DragRegions, NothingDragsBeforeThePageReportsItsRegions) {
  EXPECT_EQ(HitTest(DragRegions{}, 10, 10, 1.0), Hit::Client);
}

}  // namespace
}  // namespace mv::shellwin
