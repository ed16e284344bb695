// Where a window opens and how large its form is drawn: the stored place
// when it fits the work area of the monitor it opens on, else moved inside
// it; a window whose stored size does not fit is drawn smaller as a whole,
// controls and fonts by one factor, every rectangle computed from the
// stored one. Portable: the Win32 window system and the host tests' fake
// make the same decisions.
#pragma once

#include <cstdint>

#include "image/forms/forms_model.h"
#include "runtime/core/window_rules.h"

namespace kv::runtime {

// What the frame of a window adds to its client area.
struct FrameSize {
  int width = 0, height = 0;
};

struct Placement {
  forms::Geometry geometry;  // on the screen, outer size
  double scale = 1.0;        // the factor for the form's controls and fonts
  bool operator==(const Placement&) const = default;
};

// `stored`: the window's stored place and outer size; `work`: the work
// area of its monitor. A window that may not be scaled (one sized by its
// picture) is only moved; one larger than the work area then keeps its
// top-left corner inside it.
Placement place_window(const forms::Geometry& stored, const FrameSize& frame, const Rect& work,
                       bool scalable);

// A control's stored rectangle (client coordinates) at a scale: each edge
// is rounded on its own, so that edges that met or did not overlap still
// meet or do not overlap.
forms::Geometry scale_geometry(const forms::Geometry& stored, double scale);

// A font height (a LOGFONT's lfHeight: negative for the character height)
// at a scale, never 0 (which would ask for the system's default size).
std::int32_t scale_font_height(std::int32_t height, double scale);

}  // namespace kv::runtime
