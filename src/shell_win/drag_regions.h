#pragma once
// The page's drag regions, as its injected script reports them (the window has no system
// frame, so the page's title bar moves it). A point drags the window when it lies in a drag
// rectangle and in no no-drag rectangle (the title bar's buttons and fields).
#include <vector>

namespace mv::shellwin {

//! A rectangle in CSS pixels of the page, relative to its viewport.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  //! Half-open: the right and bottom edges belong to the neighbour.
  bool Contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct DragRegions {
  std::vector<Rect> drag;
  std::vector<Rect> noDrag;
};

enum class Hit { Client, Caption };

//! The hit test for a point in physical pixels of the window's client area; scale is the
//! page's device pixel ratio (1.0 at 96 dpi). A scale that is not positive counts as 1.
Hit HitTest(const DragRegions& regions, int clientX, int clientY, double scale);

}  // namespace mv::shellwin
