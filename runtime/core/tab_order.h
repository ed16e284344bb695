// The order in which Tab moves the keyboard focus through a window's
// controls: the way a person reads the window, decided from the controls'
// kinds and where they stand, not from the order they are stored in.
// Portable; the window system carries it out.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "runtime/core/window_system.h"

namespace kv::runtime {

// What the order looks at of a control.
struct TabPlace {
  ControlKind kind = ControlKind::kLabel;
  forms::Geometry geometry;  // client coordinates
  bool visible = false;
  bool tab_stop = false;
};

TabPlace tab_place(const ControlSettings& settings);

// The positions in `places` of the visible tab stops, in the order Tab
// visits them (Shift+Tab: backwards); the first takes the focus when the
// window opens.
//  1. By kind: the fields (edit and combo boxes), the lists, the check
//     boxes, any other kind, and the buttons, which act on all of it, last.
//  2. Within a kind, by column: a vertical divider (a visible shape box
//     taller than wide) that stands wholly left of a control and beside it
//     (their vertical extents overlap) puts the control one column later.
//  3. Within a column, row by row from the top, each row from left to
//     right; a control belongs to the row above when its top lies above
//     the middle of that row's first control.
std::vector<std::size_t> tab_order(std::span<const TabPlace> places);

}  // namespace kv::runtime
