// Lettering through FreeType: opening the faces, one-bit glyphs for dialog
// text and grey-coverage glyphs for badges.
#include "assets/generator/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kv::art {

// Turns UTF-8 strings into pixels on a Canvas through FreeType. load_fonts opens the faces with
// shared ownership, while a TextStyle only borrows raw pointers, so the Fonts must outlive the
// styles made from it. Measuring and drawing both decode the text and render it glyph by glyph, so
// their advances agree. Rendering sets the size on the shared face and reuses its single glyph
// slot, so a glyph must be used up before the next one is rendered from that face.
class Face {
 public:
  explicit Face(FT_Face face) : face_(face) {}
  ~Face() { FT_Done_Face(face_); }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  FT_Face get() const { return face_; }

 private:
  FT_Face face_;
};

namespace {

FT_Library library() {
  // One library for the life of the generator; faces hold on to it.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return lib;
}

Result<std::shared_ptr<Face>> open_face(const char* path, long index) {
  if (library() == nullptr)
    return make_error(ErrorCode::kInternal, "fonts: FreeType did not start");
  FT_Face face = nullptr;
  if (FT_New_Face(library(), path, index, &face) != 0) {
    return make_error(ErrorCode::kIo,
                      std::string("fonts: cannot open ") + path + " face " + std::to_string(index));
  }
  return std::make_shared<Face>(face);
}

const Face* face_for(const TextStyle& style, char32_t c) {
  // The result is dereferenced by render, so cjk must be set unless the text is all ASCII and
  // latin is set.
  return (c < 0x80 && style.latin != nullptr) ? style.latin : style.cjk;
}

// Loads and renders one glyph at the style's size; null when it has none.
FT_GlyphSlot render(const TextStyle& style, char32_t c) {
  FT_Face face = face_for(style, c)->get();
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(style.px)) != 0) return nullptr;
  const FT_Int32 flags = style.sharp ? (FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)
                                     : (FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
  if (FT_Load_Char(face, c, flags) != 0) return nullptr;
  return face->glyph;
}

}  // namespace

Result<Fonts> load_fonts() {
  struct Want {
    std::shared_ptr<Face> Fonts::*slot;
    const char* path;
    long index;
  };
  static const Want kWants[] = {
      // Face 2 of the collection carries bitmap strikes of 12 to 16 pixels.
      {&Fonts::ui, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 2},
      {&Fonts::cjk, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0},
      {&Fonts::sans, "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 0},
      {&Fonts::sans_bold, "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf", 0},
      {&Fonts::sans_italic, "/usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf",
       0},
  };
  Fonts fonts;
  for (const auto& want : kWants) {
    auto face = open_face(want.path, want.index);
    // Faces opened before the failure are released with the local Fonts.
    if (!face) return face.error();
    fonts.*want.slot = std::move(face.value());
  }
  return fonts;
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask strips the length bits of the lead byte. For E5 9B BE, len is 3 and the mask 0x0F,
    // leaving 5; the loop then makes 0x15B and finally 0x56FE.
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len && i + k < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

int text_width(const TextStyle& style, std::string_view utf8) {
  int w = 0;
  for (char32_t c : decode_utf8(utf8)) {
    // Advances are in 1/64 pixel; the shift drops the fraction for each glyph, just as draw_text
    // does.
    if (FT_GlyphSlot g = render(style, c)) w += static_cast<int>(g->advance.x >> 6);
  }
  return w + (style.bold ? 1 : 0);
}

int draw_text(Canvas& canvas, const TextStyle& style, int x, int baseline, std::string_view utf8,
              Rgba colour) {
  for (char32_t c : decode_utf8(utf8)) {
    FT_GlyphSlot g = render(style, c);
    if (g == nullptr) continue;
    const FT_Bitmap& bm = g->bitmap;
    for (int pass = 0; pass < (style.bold ? 2 : 1); ++pass) {
      for (unsigned row = 0; row < bm.rows; ++row) {
        // Rows are stepped by pitch, not width, because they can carry padding bytes.
        const unsigned char* line = bm.buffer + static_cast<long>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
          int coverage = 0;
          if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // One-bit rows pack eight pixels to a byte, leftmost in the top bit: column 10 is byte
            // 1, mask 0x20.
            coverage = (line[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
          } else {
            coverage = line[col];
            if (style.sharp) coverage = coverage >= 128 ? 255 : 0;
          }
          // bitmap_top counts upwards from the baseline while canvas rows grow downwards, hence
          // the subtraction.
          canvas.blend(x + g->bitmap_left + static_cast<int>(col) + pass,
                       baseline - g->bitmap_top + static_cast<int>(row), colour, coverage);
        }
      }
    }
    x += static_cast<int>(g->advance.x >> 6);
  }
  return x;
}

// Works on its own copy of the style. The search stops at 6 pixels, so text that is still too wide
// there comes back as 6 and overruns the width.
int fit_size(TextStyle style, std::string_view utf8, int width) {
  while (style.px > 6 && text_width(style, utf8) > width) --style.px;
  return style.px;
}

}  // namespace kv::art
