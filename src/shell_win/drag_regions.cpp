/*
 * Converts the point to CSS pixels, then tries no-drag rectangles first, so title bar buttons stay
 * clickable.
 */
#include "shell_win/drag_regions.h"

namespace mv::shellwin {

Hit HitTest(const DragRegions& regions, int clientX, int clientY, double scale) {
  // The negated test catches NaN too.
  if (!(scale > 0)) scale = 1.0;
  const double x = clientX / scale;
  const double y = clientY / scale;
  for (const Rect& r : regions.noDrag)
    if (r.Contains(x, y)) return Hit::Client;
  for (const Rect& r : regions.drag)
    if (r.Contains(x, y)) return Hit::Caption;
  return Hit::Client;
}

}  // namespace mv::shellwin
