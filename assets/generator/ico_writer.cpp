// Writes icon files: the directory, the large image as PNG and the small
// ones as bitmaps with their masks.
#include "assets/generator/ico_writer.h"

#include "assets/generator/png_writer.h"
#include "base/bytes.h"

namespace kv::art {
namespace {

// Packs several canvases into one icon file. encode_ico first encodes the images, as PNG or
// through icon_bitmap, and only then writes the directory, because an entry holds its body's size
// and offset; the bodies follow in the same order. icon_bitmap writes a 40-byte header, BGRA rows
// from the bottom up and a one-bit mask in the same row order, with no bitmap file header in
// front.
std::vector<std::uint8_t> icon_bitmap(const Canvas& c) {
  const int w = c.width(), h = c.height();
  // One bit per pixel, rounded up to 32 bits: a width of 48 needs (79 / 32) * 4 = 8 bytes.
  const std::uint32_t mask_stride = ((static_cast<std::uint32_t>(w) + 31) / 32) * 4;
  ByteWriter out;
  out.u32(40);
  out.i32(w);
  out.i32(h * 2);  // colour rows and mask rows
  out.u16(1);
  out.u16(32);
  out.u32(0);
  out.u32(static_cast<std::uint32_t>(w * h * 4) + mask_stride * static_cast<std::uint32_t>(h));
  out.u32(0);
  out.u32(0);
  out.u32(0);
  out.u32(0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const Rgba p = c.get(x, y);
      out.u8(p.b);
      out.u8(p.g);
      out.u8(p.r);
      out.u8(p.a);
    }
  }
  // The mask marks fully transparent pixels, for readers that ignore alpha.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(mask_stride, 0);
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel takes the highest bit: x = 10 sets 0x20 in byte 1.
      if (c.get(x, y).a == 0)
        row[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    out.bytes(row);
  }
  return out.take();
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_ico(const std::vector<IconImage>& images) {
  std::vector<std::vector<std::uint8_t>> bodies;
  for (const auto& image : images) {
    if (image.png) {
      auto png = encode_png(*image.canvas, PngColour::rgba);
      if (!png) return png.error();
      bodies.push_back(std::move(png.value()));
    } else {
      bodies.push_back(icon_bitmap(*image.canvas));
    }
  }
  ByteWriter out;
  out.u16(0);
  out.u16(1);  // icon
  out.u16(static_cast<std::uint16_t>(images.size()));
  // Bodies start after the 6-byte header and 16 bytes per entry, which is 86 for five images.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Canvas& c = *images[i].canvas;
    // One byte cannot hold 256, so the format writes it as 0.
    out.u8(static_cast<std::uint8_t>(c.width() >= 256 ? 0 : c.width()));
    out.u8(static_cast<std::uint8_t>(c.height() >= 256 ? 0 : c.height()));
    out.u8(0);
    out.u8(0);
    out.u16(1);
    out.u16(32);
    out.u32(static_cast<std::uint32_t>(bodies[i].size()));
    out.u32(offset);
    offset += static_cast<std::uint32_t>(bodies[i].size());
  }
  for (const auto& body : bodies) out.bytes(body);
  return out.take();
}

}  // namespace kv::art
