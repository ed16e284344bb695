// Lettering for the generator: FreeType faces from Debian's font packages,
// drawn either as one-bit glyphs (pixel-sharp dialog text, using the fonts'
// own bitmap strikes where they have them) or with grey coverage (badges).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "assets/generator/canvas.h"
#include "base/result.h"

namespace kv::art {

class Face;

// The faces the pictures use, opened once.
struct Fonts {
  std::shared_ptr<Face> ui;           // CJK face with bitmap strikes: dialog text
  std::shared_ptr<Face> cjk;          // CJK outline face: badge lettering
  std::shared_ptr<Face> sans;         // Latin sans, regular
  std::shared_ptr<Face> sans_bold;    // Latin sans, bold
  std::shared_ptr<Face> sans_italic;  // Latin sans, bold italic: footer name
};

Result<Fonts> load_fonts();

struct TextStyle {
  const Face* latin = nullptr;  // used for ASCII when set
  const Face* cjk = nullptr;    // used for everything else (and ASCII when latin is unset)
  int px = 12;                  // pixel size (em height)
  bool sharp = true;            // one-bit glyphs, no antialiasing
  bool bold = false;            // each glyph drawn twice, one pixel apart
};

std::u32string decode_utf8(std::string_view s);

int text_width(const TextStyle& style, std::string_view utf8);
// Draws with the baseline at y; returns the pen position after the text.
int draw_text(Canvas& canvas, const TextStyle& style, int x, int baseline, std::string_view utf8,
              Rgba colour);
// The largest size <= px at which the text fits in width.
int fit_size(TextStyle style, std::string_view utf8, int width);

}  // namespace kv::art
