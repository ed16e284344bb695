// Draws the contact sheets of docs/: the logos with their numbers, the
// background beside its label rectangles, the icon at each size.
#include "assets/generator/sheets.h"

#include <string>

#include "app/constants.h"
#include "app/logo_table.h"
#include "app/window_tables.h"
#include "assets/generator/background.h"
#include "assets/generator/icon.h"
#include "assets/generator/logos.h"
#include "assets/generator/png_writer.h"

namespace kv::art {
namespace {

// Composes three sheets in memory and encodes each as an RGB PNG. contact_sheets drives this: it
// draws all the sheets first, then encodes them in turn, and returns the first encoding error in
// place of the files. Each sheet function sizes its canvas up front from the cells, margins and
// gaps it will use, so a layout change has to touch both the size and the drawing positions.
constexpr Rgba kSheet = rgb(0xFFFFFF);
constexpr Rgba kCaption = rgb(0x202020);

Canvas logo_sheet(const Fonts& fonts) {
  constexpr int kColumns = 10, kCellW = 112, kCellH = 118;
  const int rows = (constants::picture_count() + kColumns - 1) / kColumns;
  Canvas sheet(kColumns * kCellW + 8, rows * kCellH + 8, kSheet);
  TextStyle caption;
  caption.cjk = fonts.ui.get();
  caption.px = 12;
  for (int picture = 1; picture <= constants::picture_count(); ++picture) {
    const int col = (picture - 1) % kColumns, row = (picture - 1) / kColumns;
    const int x = 4 + col * kCellW, y = 4 + row * kCellH;
    sheet.fill(x + 2, y + 2, kCellW - 4, 93, kDialogFace);
    const Canvas logo = draw_logo(fonts, picture);
    sheet.draw(logo, x + (kCellW - logo.width()) / 2, y + 2 + (93 - logo.height()) / 2);
    const auto* owner = constants::picture_owner(picture);
    const std::string label =
        std::to_string(picture) + " " + std::string(owner ? owner->list_item : "");
    TextStyle fitted = caption;
    fitted.px = fit_size(caption, label, kCellW - 4);
    draw_text(sheet, fitted, x + 3, y + 110, label, kCaption);
  }
  return sheet;
}

Canvas background_sheet(const Fonts& fonts) {
  const Canvas bg = draw_background(fonts);
  Canvas sheet(bg.width() * 2 + 12, bg.height() + 8, kSheet);
  sheet.draw(bg, 4, 4);
  sheet.draw(bg, bg.width() + 8, 4);
  // The copy on the right shows where the window's labels and logo frame lie.
  const int ox = bg.width() + 8, oy = 4;
  Rgba red = rgb(0xE02020);
  for (const auto& label : window_tables::display_value_labels()) {
    const auto& g = label.geometry;
    sheet.edge(ox + g.left, oy + g.top, g.width, g.height, red, red);
  }
  const Rgba green = rgb(0x10A040);
  if (const auto frame = window_tables::find_control(window_tables::kDisplayForm, "图片框1")) {
    const auto& g = frame->geometry;
    sheet.edge(ox + g.left, oy + g.top, g.width, g.height, green, green);
  }
  return sheet;
}

Canvas icon_sheet() {
  // The width is written out by hand: 480 pixels of icons plus six gaps of 8 make 528. It has to
  // follow any change to kIconSizes.
  Canvas sheet(256 + 128 + 48 + 32 + 16 + 6 * 8, 256 + 16, kSheet);
  int x = 8;
  for (int size : kIconSizes) {
    sheet.draw(draw_icon(size), x, 8);
    x += size + 8;
  }
  return sheet;
}

}  // namespace

Result<std::vector<GeneratedFile>> contact_sheets(const Fonts& fonts) {
  std::vector<GeneratedFile> files;
  const std::pair<const char*, Canvas> sheets[] = {
      {"logos-contact-sheet.png", logo_sheet(fonts)},
      {"display-background-sheet.png", background_sheet(fonts)},
      {"icon-sheet.png", icon_sheet()},
  };
  for (const auto& [name, canvas] : sheets) {
    auto png = encode_png(canvas, PngColour::rgb);
    if (!png) return png.error();
    files.push_back({name, std::move(png.value())});
  }
  return files;
}

}  // namespace kv::art
