// Placement and scaling of a form on the screen it opens on.
#include "runtime/core/window_placement.h"

#include <algorithm>
#include <cmath>

namespace kv::runtime {
namespace {

int scaled(std::int64_t value, double scale) {
  return static_cast<int>(std::lround(static_cast<double>(value) * scale));
}

// The start of a span of `size` inside [low, high): the stored start when
// the span fits there, else the nearest that does; `low` when it is wider.
int fit_span(int start, int size, int low, int high) {
  if (size >= high - low) return low;
  return std::clamp(start, low, high - size);
}

}  // namespace

Placement place_window(const forms::Geometry& stored, const FrameSize& frame, const Rect& work,
                       bool scalable) {
  Placement p;
  p.geometry = stored;
  const int work_width = work.right - work.left, work_height = work.bottom - work.top;
  const int client_width = stored.width - frame.width, client_height = stored.height - frame.height;
  if (scalable && client_width > 0 && client_height > 0 &&
      (stored.width > work_width || stored.height > work_height)) {
    const double across = static_cast<double>(work_width - frame.width) / client_width;
    const double down = static_cast<double>(work_height - frame.height) / client_height;
    p.scale = std::clamp(std::min(across, down), 0.0, 1.0);
    // Never a pixel more than the work area has, whatever the rounding.
    p.geometry.width = std::min(frame.width + scaled(client_width, p.scale), work_width);
    p.geometry.height = std::min(frame.height + scaled(client_height, p.scale), work_height);
  }
  p.geometry.left = fit_span(stored.left, p.geometry.width, work.left, work.right);
  p.geometry.top = fit_span(stored.top, p.geometry.height, work.top, work.bottom);
  return p;
}

forms::Geometry scale_geometry(const forms::Geometry& stored, double scale) {
  if (scale == 1.0) return stored;
  forms::Geometry g;
  g.left = scaled(stored.left, scale);
  g.top = scaled(stored.top, scale);
  g.width = scaled(std::int64_t{stored.left} + stored.width, scale) - g.left;
  g.height = scaled(std::int64_t{stored.top} + stored.height, scale) - g.top;
  return g;
}

std::int32_t scale_font_height(std::int32_t height, double scale) {
  if (scale == 1.0 || height == 0) return height;
  const int h = scaled(height, scale);
  if (h != 0) return h;
  return height < 0 ? -1 : 1;
}

}  // namespace kv::runtime
