// The icon is drawn in a 16-unit design space scaled to each size, so that
// at 16 x 16 every pin and stroke lands on whole pixels.
#include "assets/generator/icon.h"

#include <algorithm>
#include <cmath>

#include "assets/generator/ico_writer.h"

namespace kv::art {
namespace {

// Distance test for a stroke of the given width between two points.
Canvas::Inside stroke(double x0, double y0, double x1, double y1, double width) {
  return [=](double x, double y) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
    return ex * ex + ey * ey <= width * width / 4;
  };
}

}  // namespace

Canvas draw_icon(int size) {
  Canvas c(size, size, {0, 0, 0, 0});
  const double u = size / 16.0;
  const Rgba pin = rgb(0xB8C0CC);
  // Three pins on each side, on whole units so that they stay crisp at 16.
  for (double p : {4.0, 7.0, 10.0}) {
    c.fill_shape(rounded_rect(p * u, 0.5 * u, 2 * u, 3 * u, 0.3 * u), pin);
    c.fill_shape(rounded_rect(p * u, 12.5 * u, 2 * u, 3 * u, 0.3 * u), pin);
    c.fill_shape(rounded_rect(0.5 * u, p * u, 3 * u, 2 * u, 0.3 * u), pin);
    c.fill_shape(rounded_rect(12.5 * u, p * u, 3 * u, 2 * u, 0.3 * u), pin);
  }
  const auto body = rounded_rect(2 * u, 2 * u, 12 * u, 12 * u, 1.6 * u);
  c.fill_shape(body,
               [&](int, int y) { return mix(rgb(0x2F6FD0), rgb(0x0E2F6E), y / (size - 1.0)); });
  const auto die = rounded_rect(3 * u, 3 * u, 10 * u, 10 * u, 0.8 * u);
  c.fill_shape(die,
               [&](int, int y) { return mix(rgb(0x4FA3F0), rgb(0x1C5FC0), y / (size - 1.0)); });
  // The K: a stem and two arms meeting at its middle.
  const double w = 2 * u;
  const Rgba white = rgb(0xFFFFFF);
  c.fill_shape(rounded_rect(5 * u, 4.5 * u, w, 7 * u, 0.3 * u), white);
  c.fill_shape(stroke(7 * u, 8.2 * u, 10.3 * u, 5.3 * u, w * 0.9), white);
  c.fill_shape(stroke(7.6 * u, 7.6 * u, 10.3 * u, 10.7 * u, w * 0.9), white);
  return c;
}

Result<std::vector<std::uint8_t>> make_icon() {
  std::vector<Canvas> canvases;
  for (int size : kIconSizes) canvases.push_back(draw_icon(size));
  std::vector<IconImage> images;
  for (const auto& c : canvases) images.push_back({&c, c.width() == 256});
  return encode_ico(images);
}

}  // namespace kv::art
