// A plain RGBA drawing surface for the generator: pixel-exact rectangles and
// lines for dialog pictures, and supersampled shapes for badges.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kv::art {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Rgba rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
          static_cast<std::uint8_t>(hex), 255};
}

// Linear mix of two colours; t = 0 gives a, t = 1 gives b.
Rgba mix(Rgba a, Rgba b, double t);

class Canvas {
 public:
  Canvas(int width, int height, Rgba fill);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgba get(int x, int y) const;
  void set(int x, int y, Rgba c);  // pixels outside are ignored
  // Draws c over the pixel with coverage 0..255 (source-over).
  void blend(int x, int y, Rgba c, int coverage);

  void fill(int x, int y, int w, int h, Rgba c);
  void hline(int x0, int x1, int y, Rgba c);  // inclusive ends
  void vline(int x, int y0, int y1, Rgba c);
  // A one-pixel rectangle outline: top and left in tl, bottom and right in br.
  void edge(int x, int y, int w, int h, Rgba tl, Rgba br);
  void draw(const Canvas& src, int x, int y);  // source-over at (x, y)

  // Fills the pixels whose 4 x 4 subsamples lie inside the shape, with the
  // share of them as coverage; colour(x, y) gives the colour at a pixel.
  using Inside = std::function<bool(double, double)>;
  using Paint = std::function<Rgba(int, int)>;
  void fill_shape(const Inside& inside, const Paint& paint);
  void fill_shape(const Inside& inside, Rgba c);

  const std::vector<Rgba>& pixels() const { return px_; }

 private:
  int width_, height_;
  std::vector<Rgba> px_;
};

// Shapes for fill_shape, in pixel coordinates (pixel centres at +0.5).
Canvas::Inside rounded_rect(double x, double y, double w, double h, double radius);
Canvas::Inside ellipse(double cx, double cy, double rx, double ry);

}  // namespace kv::art
