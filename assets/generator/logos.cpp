// Badges for the logo pictures. Each picture is drawn from the lettering of
// its owner's row of the logo table and the colour style of its family: a
// rounded plate with a vertical gradient and a sheen, the maker's word at
// the top, the family name large in the middle, and a band at the bottom
// with the tier and generation.
#include "assets/generator/logos.h"

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include "app/constants.h"
#include "app/logo_table.h"

namespace kv::art {
namespace {

// Turns a picture number into a finished badge. draw_logo asks for the picture's shape and,
// through lettering_for, its row of kLettering; the row's style picks the colours from kStyles,
// and draw_badge chooses a layout from the proportions and from which texts are empty. Badge holds
// the canvas and does the drawing: the plate goes down first, the texts are blended over it, and
// take hands the canvas out at the end.
enum class Maker { intel, amd, zhaoxin };

using F = constants::LogoFamily;

struct Style {
  F family;
  Maker maker;
  Rgba top, bottom;  // plate gradient
  Rgba ink;          // family name and maker word
  // Fill and text colour shared by the bottom band and the tier chip, so the two match.
  Rgba band, band_ink;
};

// clang-format off
constexpr Style kStyles[] = {
    {F::kIntel, Maker::intel, rgb(0x2A8BDB), rgb(0x0B4F9C), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x0B4F9C)},
    {F::kIntelOld, Maker::intel, rgb(0xFFFFFF), rgb(0xD2E3F5), rgb(0x0B5BB0), rgb(0x0B5BB0), rgb(0xFFFFFF)},
    {F::kCoreI3, Maker::intel, rgb(0x4DB6EE), rgb(0x0A6CB8), rgb(0xFFFFFF), rgb(0xE6F3FC), rgb(0x0A5FA6)},
    {F::kCoreI5, Maker::intel, rgb(0x5FC25A), rgb(0x23802A), rgb(0xFFFFFF), rgb(0xEAF7E8), rgb(0x1D6E24)},
    {F::kCoreI7, Maker::intel, rgb(0x2D5FC0), rgb(0x0D2466), rgb(0xFFFFFF), rgb(0xDCE6F8), rgb(0x0D2466)},
    {F::kCoreI9, Maker::intel, rgb(0x6B3AA0), rgb(0x2A1046), rgb(0xFFFFFF), rgb(0xEDE2F7), rgb(0x3E1A66)},
    {F::kCoreM, Maker::intel, rgb(0x70D0EE), rgb(0x1E8CC0), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x1A7AAA)},
    {F::kCoreX, Maker::intel, rgb(0x3A3A3A), rgb(0x080808), rgb(0xFFFFFF), rgb(0xD9AE4A), rgb(0x1A1204)},
    {F::kExtreme, Maker::intel, rgb(0x2C2C34), rgb(0x050507), rgb(0xE3C060), rgb(0xE3C060), rgb(0x141008)},
    {F::kGold, Maker::intel, rgb(0xF6DC86), rgb(0xB07E22), rgb(0x3A2604), rgb(0x3A2604), rgb(0xF6DC86)},
    {F::kPlatinum, Maker::intel, rgb(0xF0F2F5), rgb(0x9EA5B0), rgb(0x262A31), rgb(0x262A31), rgb(0xF0F2F5)},
    {F::kSilver, Maker::intel, rgb(0xE4E8ED), rgb(0x8D97A3), rgb(0x1F2329), rgb(0x4A5563), rgb(0xFFFFFF)},
    {F::kBronze, Maker::intel, rgb(0xE6A86E), rgb(0x8A4E1E), rgb(0xFFFFFF), rgb(0x4A2A0E), rgb(0xF2C79E)},
    {F::kXeon, Maker::intel, rgb(0x3266B0), rgb(0x0F2A55), rgb(0xFFFFFF), rgb(0xC9D3E0), rgb(0x0F2A55)},
    {F::kPentium, Maker::intel, rgb(0x5A6CD6), rgb(0x1F2C7A), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x1F2C7A)},
    {F::kCeleron, Maker::intel, rgb(0x8CBDEB), rgb(0x3A70B6), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x2E5E9C)},
    {F::kAtom, Maker::intel, rgb(0x3CC6CC), rgb(0x0C7482), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x0C6A76)},
    {F::kItanium, Maker::intel, rgb(0x8A48A8), rgb(0x3A1550), rgb(0xFFFFFF), rgb(0xE9DCF0), rgb(0x3A1550)},
    {F::kCore2, Maker::intel, rgb(0x3B3FA6), rgb(0x11124A), rgb(0xFFFFFF), rgb(0xF29A1E), rgb(0x1A0E00)},
    {F::kCoreDuo, Maker::intel, rgb(0x6488DC), rgb(0x263F96), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x263F96)},
    {F::kAmd, Maker::amd, rgb(0x333333), rgb(0x040404), rgb(0xFFFFFF), rgb(0x0E9A45), rgb(0xFFFFFF)},
    {F::kAthlon, Maker::amd, rgb(0x2E9A4C), rgb(0x0B3D1A), rgb(0xFFFFFF), rgb(0x101010), rgb(0x7EE08F)},
    {F::kSempron, Maker::amd, rgb(0x3A80C8), rgb(0x0D2E5E), rgb(0xFFFFFF), rgb(0x101010), rgb(0x8CC4FF)},
    {F::kPhenom, Maker::amd, rgb(0xEC8230), rgb(0x86360A), rgb(0xFFFFFF), rgb(0x121212), rgb(0xFFB070)},
    {F::kOpteron, Maker::amd, rgb(0xA4A8AE), rgb(0x3A3D42), rgb(0xFFFFFF), rgb(0x0E8A3E), rgb(0xFFFFFF)},
    {F::kRyzen, Maker::amd, rgb(0x3A3A3A), rgb(0x090909), rgb(0xFFFFFF), rgb(0xF07D00), rgb(0x140800)},
    {F::kDuron, Maker::amd, rgb(0x4E8A36), rgb(0x14300C), rgb(0xFFFFFF), rgb(0x0A0A0A), rgb(0xC8E86A)},
    {F::kThreadripper, Maker::amd, rgb(0x2E2E2E), rgb(0x000000), rgb(0xE8402E), rgb(0xC81E14), rgb(0xFFFFFF)},
    {F::kApu, Maker::amd, rgb(0xD43038), rgb(0x6A0A10), rgb(0xFFFFFF), rgb(0x101010), rgb(0xFFFFFF)},
    {F::kFx, Maker::amd, rgb(0x262626), rgb(0x000000), rgb(0xFFFFFF), rgb(0xD81E1E), rgb(0xFFFFFF)},
    {F::kEpyc, Maker::amd, rgb(0x454B54), rgb(0x14171B), rgb(0xFFFFFF), rgb(0x13A89E), rgb(0x04201E)},
    {F::kESeries, Maker::amd, rgb(0x36A07A), rgb(0x0F4A36), rgb(0xFFFFFF), rgb(0x0C0C0C), rgb(0xFFFFFF)},
    {F::kEmbedded, Maker::amd, rgb(0x5A5F66), rgb(0x1C1E22), rgb(0xFFFFFF), rgb(0xE0E0E0), rgb(0x1C1E22)},
    {F::kZhaoxin, Maker::zhaoxin, rgb(0xDA2A32), rgb(0x760A10), rgb(0xFFFFFF), rgb(0x1A3F8F), rgb(0xFFFFFF)},
};

// clang-format on

// Each family's row sits at its family's place, so that a lookup is an index.
constexpr bool styles_in_family_order() {
  if (std::size(kStyles) != static_cast<std::size_t>(F::kCount)) return false;
  for (std::size_t i = 0; i < std::size(kStyles); ++i) {
    if (static_cast<std::size_t>(kStyles[i].family) != i) return false;
  }
  return true;
}
static_assert(styles_in_family_order(), "kStyles: one row per family, in the family's order");

const Style& style_of(F family) { return kStyles[static_cast<std::size_t>(family)]; }

// Opaque fill under the plate; it stays visible in the corners that the rounded plate leaves free,
// since these pictures are not drawn with transparency.
constexpr Rgba kPageFace = rgb(0xF0F0F0);

// The switch covers the three makers; the return after it serves only a value outside the
// enumerators.
std::string_view maker_word(Maker m) {
  switch (m) {
    case Maker::intel:
      return "INTEL";
    case Maker::amd:
      return "AMD";
    case Maker::zhaoxin:
      return "ZHAOXIN";
  }
  return "";
}

// Draws one badge on its own canvas. Call plate first, as it paints over the whole area, then the
// text and mark methods, and take last. Positions are in pixels, and text positions are baselines,
// not top edges.
class Badge {
 public:
  // Copies the style but takes only pointers from fonts, so fonts must stay alive as long as the
  // badge draws.
  Badge(const Fonts& fonts, int w, int h, const Style& style) : c_(w, h, kPageFace), style_(style) {
    text_.latin = fonts.sans_bold.get();
    text_.cjk = fonts.cjk.get();
    text_.sharp = false;
  }

  // Moves the canvas out, so the badge must not be drawn on or measured afterwards.
  Canvas take() { return std::move(c_); }

  void plate() {
    const double w = c_.width(), h = c_.height();
    const auto shape = rounded_rect(1, 1, w - 2, h - 2, 8);
    // The darker shape fills the full area and the gradient plate is inset by one pixel, which
    // leaves a one-pixel rim. Swapping these two fills would hide the gradient.
    c_.fill_shape(rounded_rect(0, 0, w, h, 9), mix(style_.bottom, rgb(0x000000), 0.35));
    // h is a double here, so the division keeps its fraction: t runs from 0 in the top row to 1 in
    // the bottom row.
    c_.fill_shape(shape, [&](int, int y) { return mix(style_.top, style_.bottom, y / (h - 1)); });
    // A soft sheen over the upper part of the plate.
    Rgba sheen = rgb(0xFFFFFF);
    // About 18 percent white, blended over the gradient, so the plate's colours still show
    // through.
    sheen.a = 46;
    // The ellipse is centred above the canvas and only its lower end reaches in. With h = 70 the
    // centre lies at -24.5 and the vertical radius is 52.5, so the sheen ends at y = 28 in the
    // middle. Testing shape as well keeps it off the rim.
    c_.fill_shape(
        [&](double x, double y) {
          return shape(x, y) && ellipse(w / 2, -h * 0.35, w * 0.9, h * 0.75)(x, y);
        },
        sheen);
  }

  // px is the wanted size and width the limit handed to fit_size. The size it returns is used both
  // to measure and to draw, so the text stays centred after a change of size. A text 40 wide on a
  // badge of 94 starts at x = 27.
  void centred(std::string_view s, int px, int baseline, Rgba ink, int width) {
    TextStyle t = text_;
    t.px = px;
    t.px = fit_size(t, s, width);
    const int x = (c_.width() - text_width(t, s)) / 2;
    draw_text(c_, t, x, baseline, s, ink);
  }

  // Measures at exactly px, without fit_size, so the result holds only for text drawn at that same
  // size, as left and chip do.
  int name_width(std::string_view s, int px) const {
    TextStyle t = text_;
    t.px = px;
    return text_width(t, s);
  }
  // The 10 extra pixels leave 5 on each side of the text. draw_badge uses this width to place the
  // chip and chip uses it to draw, so both must go on sharing it.
  int chip_width(std::string_view s, int px) const { return name_width(s, px) + 10; }

  // Draws at the given size with no fitting; the caller has to make sure that the text has room.
  void left(std::string_view s, int px, int x, int baseline, Rgba ink) {
    TextStyle t = text_;
    t.px = px;
    draw_text(c_, t, x, baseline, s, ink);
  }

  void maker(int baseline) {
    centred(maker_word(style_.maker), 10, baseline, mix(style_.ink, style_.top, 0.15),
            c_.width() - 16);
    // The rule sits 3 pixels under the baseline and stops 14 pixels from either edge: for a width
    // of 94 it covers x = 14 to 79. hline overwrites instead of blending, so the softened colour
    // is mixed beforehand.
    const int y = baseline + 3;
    c_.hline(14, c_.width() - 15, y, mix(style_.ink, style_.bottom, 0.55));
  }

  // A rounded chip with text in band colours.
  void chip(std::string_view s, int cx, int top, int h, int px) {
    TextStyle t = text_;
    t.px = px;
    const int tw = text_width(t, s);
    // Kept as a double so that an odd width is still centred on cx; the fill turns the half pixels
    // into partial coverage.
    const double w = chip_width(s, px);
    c_.fill_shape(rounded_rect(cx - w / 2, top, w, h, h / 2.5), style_.band);
    // The baseline lies 7/20 of the text size below the chip's middle, which centres capitals and
    // digits by eye. With top = 26, h = 19 and px = 15 it is 26 + 9 + 5 = 40.
    draw_text(c_, t, cx - tw / 2, top + h / 2 + px * 7 / 20, s, style_.band_ink);
  }

  // A small package outline with pins, our badges' own mark, for tall
  // badges that have no tier to fill their lower half.
  void emblem(double cx, double cy, double size) {
    Rgba ink = style_.ink;
    // Translucent, so the mark lets some of the plate through.
    ink.a = 210;
    // cx and cy are the centre and size is the side of the outline without its pins; the pins add
    // 3 pixels on each side, so size 16 takes up 22.
    const double half = size / 2, pin = size / 7;
    const auto outer = rounded_rect(cx - half, cy - half, size, size, size / 6);
    const auto inner = rounded_rect(cx - half + 2, cy - half + 2, size - 4, size - 4, size / 10);
    const auto core = rounded_rect(cx - half / 3, cy - half / 3, size / 3, size / 3, 1);
    // Frame and core are one predicate: the area between outer and inner, two pixels wide along
    // the sides, plus a square a third of the size in the centre.
    c_.fill_shape([&](double x, double y) { return (outer(x, y) && !inner(x, y)) || core(x, y); },
                  ink);
    // Three pins per side, a quarter of the size apart: for size 16 their centres lie at -4, 0 and
    // 4 from the middle. p is the left edge of a top or bottom pin, q the upper edge of a side
    // pin.
    for (double k : {-1.0, 0.0, 1.0}) {
      const double p = cx + k * size / 4 - pin / 2, q = cy + k * size / 4 - pin / 2;
      c_.fill_shape(rounded_rect(p, cy - half - 3, pin, 3, 0.5), ink);
      c_.fill_shape(rounded_rect(p, cy + half, pin, 3, 0.5), ink);
      c_.fill_shape(rounded_rect(cx - half - 3, q, 3, pin, 0.5), ink);
      c_.fill_shape(rounded_rect(cx + half, q, 3, pin, 0.5), ink);
    }
  }

  // Text size and baseline both follow from the height: h = 13 gives size 9 with the baseline 9
  // below top. The text limit of w - 18 leaves 3 pixels inside the band at each end.
  void band(std::string_view s, int top, int h) {
    const double w = c_.width();
    c_.fill_shape(rounded_rect(6, top, w - 12, h, 4), style_.band);
    if (!s.empty()) centred(s, h - 4, top + h - 4, style_.band_ink, c_.width() - 18);
  }

 private:
  Canvas c_;
  Style style_;
  // Shared fonts and flags only. Each method sets px on its own copy, so one text's size never
  // carries over to the next.
  TextStyle text_;
};

Canvas draw_badge(const Fonts& fonts, const constants::Lettering& l, int w, int h) {
  const Style& style = style_of(l.family);
  Badge b(fonts, w, h, style);
  b.plate();
  b.maker(14);
  const bool has_tier = !l.tier.empty(), has_line = !l.line.empty();
  if (h > w) {
    // Tall: the name, the tier chip under it, the band at the foot.
    b.centred(l.name, 20, 39, style.ink, w - 10);
    if (has_tier) {
      b.chip(l.tier, w / 2, has_line ? 44 : 48, has_line ? 17 : 20, has_line ? 14 : 16);
    } else {
      b.emblem(w / 2.0, has_line ? 51 : 57, has_line ? 12 : 16);
    }
    if (has_line) b.band(l.line, h - 19, 13);
  } else if (has_tier) {
    // Wide with a tier: name and chip side by side, the band below.
    const int name_w = b.name_width(l.name, 20), chip_w = b.chip_width(l.tier, 15);
    const int left = (w - name_w - 4 - chip_w) / 2;
    b.left(l.name, 20, left, 41, style.ink);
    b.chip(l.tier, left + name_w + 4 + chip_w / 2, 26, 19, 15);
    if (has_line) b.band(l.line, h - 22, 15);
  } else {
    b.centred(l.name, 22, has_line ? 42 : 48, style.ink, w - 14);
    if (has_line) b.band(l.line, h - 22, 15);
  }
  return b.take();
}

}  // namespace

Canvas draw_logo(const Fonts& fonts, int picture) {
  const auto& shape = constants::picture_shape(constants::picture_kind(picture));
  static constexpr constants::Lettering kUnknown{F::kIntel, "?", "", ""};
  const auto* owner = constants::picture_owner(picture);
  return draw_badge(fonts, owner != nullptr ? owner->lettering : kUnknown, shape.width,
                    shape.height);
}

}  // namespace kv::art
