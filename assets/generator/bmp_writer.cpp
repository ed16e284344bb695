// Writes 8-bit palette bitmaps: the colour reduction (median cut) and the
// file's headers, palette and bottom-up rows.
#include "assets/generator/bmp_writer.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/bytes.h"

namespace kv::art {
namespace {

using Colour = std::array<int, 3>;

// Turns a canvas into a palette bitmap. encode_bmp8 counts how often each colour occurs,
// make_palette cuts the counts down to at most 256 colours, nearest gives each distinct colour its
// entry, and the headers, palette and rows follow in file order. Alpha takes no part. The sorted
// maps and the stable sort fix the order of the work, so equal pictures give equal bytes.
struct Counted {
  Colour c;
  std::uint64_t count;
};

struct Bucket {
  std::vector<Counted> colours;
  // Returns -1 for a bucket that cannot be split. Histogram colours are distinct, so a range of 0
  // in all three channels means a single colour; equal ranges go to the earlier channel.
  int widest_channel() const {
    int best = 0, best_range = -1;
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 255, hi = 0;
      for (const auto& k : colours) lo = std::min(lo, k.c[ch]), hi = std::max(hi, k.c[ch]);
      if (hi - lo > best_range) best_range = hi - lo, best = ch;
    }
    return best_range <= 0 ? -1 : best;
  }
  std::uint64_t weight() const {
    std::uint64_t w = 0;
    for (const auto& k : colours) w += k.count;
    return w;
  }
  // Mean weighted by pixel count; adding w / 2 rounds to nearest. One pixel of 10 and two of 11
  // give (32 + 1) / 3 = 11, where plain division would give 10. The weight must not be 0.
  Colour mean() const {
    std::array<std::uint64_t, 3> sum{};
    const std::uint64_t w = weight();
    for (const auto& k : colours) {
      for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<std::uint64_t>(k.c[ch]) * k.count;
    }
    return {int((sum[0] + w / 2) / w), int((sum[1] + w / 2) / w), int((sum[2] + w / 2) / w)};
  }
};

std::vector<Colour> make_palette(const std::map<Colour, std::uint64_t>& histogram) {
  std::vector<Colour> palette;
  if (histogram.size() <= 256) {
    for (const auto& [c, n] : histogram) palette.push_back(c);
    return palette;
  }
  std::vector<Bucket> buckets(1);
  for (const auto& [c, n] : histogram) buckets[0].colours.push_back({c, n});
  while (buckets.size() < 256) {
    // Split the heaviest bucket that still holds more than one colour.
    std::size_t pick = buckets.size();
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      if (buckets[i].widest_channel() < 0) continue;
      if (pick == buckets.size() || buckets[i].weight() > buckets[pick].weight()) pick = i;
    }
    if (pick == buckets.size()) break;
    Bucket& b = buckets[pick];
    const int ch = b.widest_channel();
    std::stable_sort(b.colours.begin(), b.colours.end(),
                     [ch](const Counted& x, const Counted& y) { return x.c[ch] < y.c[ch]; });
    const std::uint64_t half = b.weight() / 2;
    std::uint64_t acc = 0;
    std::size_t cut = 1;
    // Both halves must keep a colour, hence the start at 1 and the stop at size - 1. Counts 1, 1,
    // 1, 5 have half = 4, which the first two do not reach, so cut ends at 3.
    for (; cut < b.colours.size() - 1; ++cut) {
      acc += b.colours[cut - 1].count;
      if (acc >= half) break;
    }
    Bucket upper{{b.colours.begin() + static_cast<long>(cut), b.colours.end()}};
    b.colours.resize(cut);
    // This may reallocate buckets and leave b dangling, so b is not used after it.
    buckets.push_back(std::move(upper));
  }
  for (const auto& b : buckets) palette.push_back(b.mean());
  return palette;
}

std::uint8_t nearest(const std::vector<Colour>& palette, const Colour& c) {
  std::size_t best = 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075; ties keep the lower index.
  int best_d = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    int d = 0;
    for (int ch = 0; ch < 3; ++ch) d += (palette[i][ch] - c[ch]) * (palette[i][ch] - c[ch]);
    if (d < best_d) best_d = d, best = i;
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace

std::vector<std::uint8_t> encode_bmp8(const Canvas& canvas) {
  std::map<Colour, std::uint64_t> histogram;
  for (const Rgba& p : canvas.pixels()) ++histogram[{p.r, p.g, p.b}];
  const auto palette = make_palette(histogram);
  std::map<Colour, std::uint8_t> index;
  for (const auto& [c, n] : histogram) index[c] = nearest(palette, c);

  const int w = canvas.width(), h = canvas.height();
  // A width of 94 gives a stride of 96, so two zeros end each row.
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) + 3u) & ~3u;
  const std::uint32_t pixel_bytes = stride * static_cast<std::uint32_t>(h);
  constexpr std::uint32_t kPixelOffset = 14 + 40 + 256 * 4;
  ByteWriter out;
  out.u8('B');
  out.u8('M');
  out.u32(kPixelOffset + pixel_bytes);
  out.u32(0);
  out.u32(kPixelOffset);
  out.u32(40);
  out.i32(w);
  out.i32(h);  // positive: bottom row first
  out.u16(1);
  out.u16(8);
  out.u32(0);  // no compression
  out.u32(pixel_bytes);
  out.u32(3780);  // 96 pixels per inch
  out.u32(3780);
  out.u32(0);  // all 256 palette entries
  out.u32(0);
  // The pixel offset counts on 256 entries, so a shorter palette is filled up with black. Entries
  // are stored blue, green, red, zero.
  for (std::size_t i = 0; i < 256; ++i) {
    const Colour c = i < palette.size() ? palette[i] : Colour{0, 0, 0};
    out.u8(static_cast<std::uint8_t>(c[2]));
    out.u8(static_cast<std::uint8_t>(c[1]));
    out.u8(static_cast<std::uint8_t>(c[0]));
    out.u8(0);
  }
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const Rgba p = canvas.get(x, y);
      out.u8(index.at({p.r, p.g, p.b}));
    }
    out.zeros(stride - static_cast<std::uint32_t>(w));
  }
  return out.take();
}

}  // namespace kv::art
