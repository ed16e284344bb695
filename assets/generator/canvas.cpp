// The drawing surface's primitives: rectangles, lines, gradients and the
// supersampled shapes of the badges.
#include "assets/generator/canvas.h"

#include <algorithm>
#include <cmath>

namespace kv::art {

// Changes pixels in two ways: set overwrites, and fill, hline, vline and edge rest on it; blend
// composites over what is there, and draw and fill_shape rest on that. Both clip at the borders,
// so callers may pass coordinates outside the canvas. Shapes are predicates over points, which
// fill_shape samples to get a coverage. mix clamps t and rounds each channel to nearest, alpha
// included.
Rgba mix(Rgba a, Rgba b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto ch = [t](std::uint8_t p, std::uint8_t q) {
    return static_cast<std::uint8_t>(std::lround(p + (q - p) * t));
  };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

Canvas::Canvas(int width, int height, Rgba fill)
    : width_(width), height_(height), px_(static_cast<std::size_t>(width) * height, fill) {}

Rgba Canvas::get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  return px_[static_cast<std::size_t>(y) * width_ + x];
}

void Canvas::set(int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  px_[static_cast<std::size_t>(y) * width_ + x] = c;
}

// Source-over in integers, with colours not premultiplied. White at coverage 128 over opaque
// black: sa = 128, da = 127, oa = 255, and each channel is (255 * 128 + 127) / 255 = 128.
void Canvas::blend(int x, int y, Rgba c, int coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
  Rgba& d = px_[static_cast<std::size_t>(y) * width_ + x];
  const int sa = c.a * std::min(coverage, 255) / 255;  // source alpha 0..255
  if (sa == 255) {
    d = c;
    return;
  }
  const int da = d.a * (255 - sa) / 255;
  const int oa = sa + da;
  // Nothing visible on either side; ch would divide by zero.
  if (oa == 0) {
    d = {0, 0, 0, 0};
    return;
  }
  auto ch = [&](int s, int dd) {
    return static_cast<std::uint8_t>((s * sa + dd * da + oa / 2) / oa);
  };
  d = {ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), static_cast<std::uint8_t>(oa)};
}

void Canvas::fill(int x, int y, int w, int h, Rgba c) {
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) set(i, j, c);
  }
}

void Canvas::hline(int x0, int x1, int y, Rgba c) { fill(x0, y, x1 - x0 + 1, 1, c); }
void Canvas::vline(int x, int y0, int y1, Rgba c) { fill(x, y0, 1, y1 - y0 + 1, c); }

void Canvas::edge(int x, int y, int w, int h, Rgba tl, Rgba br) {
  hline(x, x + w - 1, y, tl);
  vline(x, y, y + h - 1, tl);
  // Drawn after the tl lines, so br owns the top-right and bottom-left corners.
  hline(x, x + w - 1, y + h - 1, br);
  vline(x + w - 1, y, y + h - 1, br);
}

void Canvas::draw(const Canvas& src, int x, int y) {
  for (int j = 0; j < src.height(); ++j) {
    for (int i = 0; i < src.width(); ++i) {
      const Rgba c = src.get(i, j);
      // The source alpha travels as coverage and the colour goes in opaque, so alpha is applied
      // once.
      blend(x + i, y + j, {c.r, c.g, c.b, 255}, c.a);
    }
  }
}

void Canvas::fill_shape(const Inside& inside, const Paint& paint) {
  constexpr int kSub = 4;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          hits += inside(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub) ? 1 : 0;
        }
      }
      // Eight hits of 16 give coverage 127; paint runs only for pixels the shape touches.
      if (hits > 0) blend(x, y, paint(x, y), hits * 255 / (kSub * kSub));
    }
  }
}

void Canvas::fill_shape(const Inside& inside, Rgba c) {
  fill_shape(inside, [c](int, int) { return c; });
}

Canvas::Inside rounded_rect(double x, double y, double w, double h, double radius) {
  return [=](double px, double py) {
    if (px < x || py < y || px > x + w || py > y + h) return false;
    // (cx, cy) is the nearest point of the rectangle shrunk by radius on each side, so the
    // distance test rounds the corners. clamp needs 2 * radius to be no more than w and h.
    const double cx = std::clamp(px, x + radius, x + w - radius);
    const double cy = std::clamp(py, y + radius, y + h - radius);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius;
  };
}

Canvas::Inside ellipse(double cx, double cy, double rx, double ry) {
  return [=](double px, double py) {
    const double dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  };
}

}  // namespace kv::art
