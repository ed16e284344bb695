// The processor page, drawn as a classic dialog: tab strip, etched group
// frames, one-pixel sunken value boxes and one-bit 12-pixel lettering. Every
// value box but one sits under a transparent label of the display window;
// the window tables hold each box beside its label.
#include "assets/generator/background.h"

#include <string_view>

#include "app/window_tables.h"

namespace kv::art {
namespace {

constexpr Rgba kHighlight = rgb(0xFFFFFF);
constexpr Rgba kShadow = rgb(0xA0A0A0);
constexpr Rgba kDarkShadow = rgb(0x696969);
constexpr Rgba kText = rgb(0x000000);
constexpr Rgba kGreyText = rgb(0x8D8D8D);
constexpr Rgba kSelectedTab = rgb(0x0000E0);
constexpr Rgba kTabLine = rgb(0x898C95);
constexpr Rgba kTabFace = rgb(0xE4E4E4);
constexpr Rgba kBoxTopLeft = rgb(0x828790);
constexpr Rgba kBoxBottomRight = rgb(0xD5D5D5);

// A value box: the outer rectangle, frame included, and the caption drawn
// right-aligned before it (may be empty).
struct Box {
  forms::Geometry rect;
  std::string_view caption;
  bool grey = false;  // a greyed caption (a field the page cannot fill)
};

// The boxes under the display window's value labels come from the window
// tables; this one carries no label.
constexpr Box kUnfilledBox = {{97, 344, 106, 20}, "额定 FSB", true};

struct Group {
  int x, y, w, h;
  std::string_view title;
};

constexpr Group kGroups[] = {
    {6, 28, 458, 216, "处理器"},
    {6, 258, 210, 114, "时钟 (核心 #0)"},
    {222, 258, 242, 114, "缓存"},
};

constexpr std::string_view kTabs[] = {"处理器", "缓存", "主板", "内存", "SPD", "显卡", "关于"};

class Page {
 public:
  explicit Page(const Fonts& fonts) : canvas_(kBackgroundWidth, kBackgroundHeight, kDialogFace) {
    ui_.cjk = fonts.ui.get();
    ui_.px = 12;
    ui_.sharp = true;
    italic_.latin = fonts.sans_italic.get();
    italic_.cjk = fonts.ui.get();
    italic_.px = 19;
    italic_.sharp = false;
  }

  Canvas take() { return std::move(canvas_); }

  // The baseline that centres 12-pixel text in a box of height h at y.
  static int baseline_in(int y, int h) { return y + (h - 12) / 2 + 10; }

  void text(int x, int baseline, std::string_view s, Rgba c) {
    draw_text(canvas_, ui_, x, baseline, s, c);
  }
  int width(std::string_view s) const { return text_width(ui_, s); }

  // Greyed text: the classic engraved look, a white copy one pixel down-right.
  void grey_text(int x, int baseline, std::string_view s) {
    text(x + 1, baseline + 1, s, kHighlight);
    text(x, baseline, s, kGreyText);
  }

  void raised(int x, int y, int w, int h) {
    canvas_.edge(x, y, w, h, kHighlight, kDarkShadow);
    canvas_.edge(x + 1, y + 1, w - 2, h - 2, kHighlight, kShadow);
    canvas_.set(x + w - 2, y + 1, kHighlight);
  }

  // The tab strip: unselected tabs a shade darker than the page, the
  // selected one two pixels taller and open into the page below it.
  void tabs() {
    const int page_top = 21;
    int x = 4, selected_x = 0, selected_w = 0;
    for (std::size_t i = 0; i < std::size(kTabs); ++i) {
      const int w = width(kTabs[i]) + 14;
      if (i == 0) {
        selected_x = x, selected_w = w;
      } else {
        tab(x, 4, w, page_top - 4, kTabFace);
        text(x + 7, 17, kTabs[i], kText);
      }
      x += w;
    }
    tab(selected_x - 2, 2, selected_w + 3, page_top - 1, kDialogFace);
    canvas_.hline(selected_x - 1, selected_x + selected_w - 1, page_top, kDialogFace);
    canvas_.hline(selected_x - 1, selected_x + selected_w - 1, page_top + 1, kDialogFace);
    text(selected_x + 7, 15, kTabs[0], kSelectedTab);
  }

  void tab(int x, int y, int w, int h, Rgba face) {
    canvas_.fill(x + 1, y + 1, w - 2, h, face);
    canvas_.hline(x + 1, x + w - 2, y, kTabLine);
    canvas_.vline(x, y + 1, y + h, kTabLine);
    canvas_.vline(x + w - 1, y + 1, y + h, kTabLine);
    canvas_.hline(x + 1, x + w - 2, y + 1, kHighlight);
  }

  void page_frame() {
    const int x = 2, y = 21, w = 465, h = 400;
    canvas_.edge(x, y, w, h, kTabLine, kTabLine);
    canvas_.edge(x + 1, y + 1, w - 2, h - 2, kHighlight, kDialogFace);
  }

  void group(const Group& g) {
    const int top = g.y + 6, h = g.h - 6;
    // Etched: a white frame one pixel down-right under a shadow frame.
    canvas_.edge(g.x + 1, top + 1, g.w - 1, h - 1, kHighlight, kHighlight);
    canvas_.edge(g.x, top, g.w - 1, h - 1, kShadow, kShadow);
    const int tw = width(g.title);
    canvas_.fill(g.x + 7, g.y, tw + 4, 13, kDialogFace);
    text(g.x + 9, g.y + 11, g.title, kText);
  }

  void box(const Box& b) {
    const auto& r = b.rect;
    canvas_.fill(r.left + 1, r.top + 1, r.width - 2, r.height - 2, kBoxInterior);
    canvas_.edge(r.left, r.top, r.width, r.height, kBoxTopLeft, kBoxBottomRight);
    if (b.caption.empty()) return;
    const int x = r.left - 5 - width(b.caption);
    // A two-line box takes its caption on the first line.
    const int base = r.height > 24 ? r.top + 13 : baseline_in(r.top, r.height);
    if (b.grey) {
      grey_text(x, base, b.caption);
    } else {
      text(x, base, b.caption, kText);
    }
  }

  void selection_panel() {
    const int y = 390, h = 20;
    text(14, baseline_in(y, h), "已选择", kText);
    // A disabled drop-down: sunken frame, face-coloured field, greyed text and arrow button.
    const int x = 56, w = 150;
    canvas_.edge(x, y, w, h, kShadow, kHighlight);
    canvas_.edge(x + 1, y + 1, w - 2, h - 2, kDarkShadow, kDialogFace);
    grey_text(x + 5, baseline_in(y, h), "处理器 #1");
    const int bx = x + w - 2 - 16, by = y + 2;
    raised(bx, by, 16, h - 4);
    for (int i = 0; i < 4; ++i) {
      canvas_.hline(bx + 5 + i, bx + 11 - i, by + 6 + i, kGreyText);
      canvas_.set(bx + 12 - i, by + 7 + i, kHighlight);
    }
  }

  void button(int x, int y, int w, int h, std::string_view caption, bool arrow) {
    raised(x, y, w, h);
    const int tw = width(caption) + (arrow ? 12 : 0);
    const int tx = x + (w - tw) / 2;
    text(tx, baseline_in(y, h), caption, kText);
    if (arrow) {
      const int ax = tx + width(caption) + 5, ay = y + h / 2 - 1;
      for (int i = 0; i < 3; ++i) canvas_.hline(ax + i, ax + 4 - i, ay + i, kText);
    }
  }

  void footer() {
    draw_text(canvas_, italic_, 10, 448, "Kivorra", rgb(0x9A9A9A));
    text(92, 447, "版本 3.5.0.0", rgb(0x6D6D6D));
    const int y = 428, h = 24;
    button(230, y, 74, h, "工具", true);
    button(310, y, 74, h, "验证", false);
    button(390, y, 74, h, "确定", false);
  }

 private:
  Canvas canvas_;
  TextStyle ui_, italic_;
};

}  // namespace

Canvas draw_background(const Fonts& fonts) {
  Page page(fonts);
  page.page_frame();
  page.tabs();
  for (const auto& g : kGroups) page.group(g);
  for (const auto& label : window_tables::display_value_labels())
    page.box({label.box, label.field});
  page.box(kUnfilledBox);
  page.selection_panel();
  page.footer();
  return page.take();
}

}  // namespace kv::art
