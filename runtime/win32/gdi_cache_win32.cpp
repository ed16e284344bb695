// Fonts and brushes, made on first use.
#include "runtime/win32/gdi_cache_win32.h"

#include <algorithm>
#include <string>

#include "runtime/core/font_choice.h"
#include "runtime/core/window_placement.h"
#include "runtime/win32/text_codec_win32.h"
#include "runtime/win32/window_classes.h"

namespace kv::runtime::win32 {
namespace {

// The face the stored layout was drawn for, 12 pixels at 96 dpi.
constexpr char kDefaultFace[] = "SimSun";
constexpr std::int32_t kDefaultHeight = -12;

forms::LogFont default_logfont() {
  forms::LogFont lf;
  lf.height = kDefaultHeight;
  lf.weight = FW_NORMAL;
  lf.char_set = GB2312_CHARSET;
  lf.out_precision = OUT_DEFAULT_PRECIS;
  lf.clip_precision = CLIP_DEFAULT_PRECIS;
  lf.quality = DEFAULT_QUALITY;
  lf.pitch_and_family = DEFAULT_PITCH | FF_DONTCARE;
  std::copy(std::begin(kDefaultFace), std::end(kDefaultFace), lf.face_name.begin());
  return lf;
}

// The face a font really has, and its average character width, as a
// memory DC of the screen's sees them.
struct FontFace {
  std::wstring face;
  int average_width = 0;
};
FontFace face_of(HFONT font) {
  FontFace got;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return got;
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  const int n = GetTextFaceW(dc, LF_FACESIZE, face);
  if (n > 0) got.face.assign(face, static_cast<std::size_t>(std::min(n, LF_FACESIZE)));
  while (!got.face.empty() && got.face.back() == 0) got.face.pop_back();
  TEXTMETRICW metrics{};
  if (GetTextMetricsW(dc, &metrics)) got.average_width = metrics.tmAveCharWidth;
  SelectObject(dc, old);
  DeleteDC(dc);
  return got;
}

// How wide the condensed sample is in a font, in pixels; 0 when unknown.
int sample_advance(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring sample = wide_from_utf8(kCondensedSample);
  SIZE size{};
  const BOOL ok = GetTextExtentPoint32W(dc, sample.c_str(), static_cast<int>(sample.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return ok ? static_cast<int>(size.cx) : 0;
}

void set_face(LOGFONTW& lf, const std::wstring& face) {
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), L'\0');
  face.copy(lf.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
}

}  // namespace

LOGFONTW logfont_from(const forms::LogFont& stored) {
  LOGFONTW lf{};
  lf.lfHeight = stored.height;
  lf.lfWidth = stored.width;
  lf.lfEscapement = stored.escapement;
  lf.lfOrientation = stored.orientation;
  lf.lfWeight = stored.weight;
  lf.lfItalic = stored.italic ? TRUE : FALSE;
  lf.lfUnderline = stored.underline ? TRUE : FALSE;
  lf.lfStrikeOut = stored.strike_out ? TRUE : FALSE;
  lf.lfCharSet = stored.char_set;
  lf.lfOutPrecision = stored.out_precision;
  lf.lfClipPrecision = stored.clip_precision;
  lf.lfQuality = stored.quality;
  lf.lfPitchAndFamily = stored.pitch_and_family;
  // The face is GBK; LF_FACESIZE - 1 characters at most.
  const std::wstring face = wide_from_gbk(stored.face());
  face.copy(lf.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  return lf;
}

GdiCache::GdiCache(std::function<void(std::string_view)> note) : note_(std::move(note)) {
  own_default_.reset(make(default_logfont()));
  default_font_ = own_default_.get();
  if (!default_font_) {
    note_("font: the default control font could not be made; the system's GUI font stands in");
    default_font_ = static_cast<HFONT>(GetStockObject(KV_DEFAULT_FONT));
  }
}

HFONT GdiCache::make(const forms::LogFont& stored) {
  const LOGFONTW lf = logfont_from(stored);
  HFONT made = CreateFontIndirectW(&lf);
  if (!made) return nullptr;
  const std::string requested = utf8_from_wide(lf.lfFaceName);
  const FontFace chosen = face_of(made);
  const auto fallback = face_fallback(requested, utf8_from_wide(chosen.face));
  if (!fallback) return made;
  LOGFONTW other = lf;
  set_face(other, wide_from_utf8(fallback->face));
  std::string width_note;
  if (fallback->width_ratio > 0) {
    // The condensed advance from the regular face's own, measured at this height.
    other.lfWidth = 0;
    Gdi<HFONT> regular(CreateFontIndirectW(&other));
    const int average = regular ? face_of(regular.get()).average_width : 0;
    const int width = condensed_width(average, fallback->width_ratio, [&](int w) {
      LOGFONTW at = other;
      at.lfWidth = w;
      Gdi<HFONT> font(CreateFontIndirectW(&at));
      return font ? sample_advance(font.get()) : 0;
    });
    if (width > 0) {
      other.lfWidth = width;
      width_note =
          " at width " + std::to_string(width) + " (its own " + std::to_string(average) + ")";
    }
  }
  HFONT second = CreateFontIndirectW(&other);
  const bool found = second && (fallback->width_ratio > 0 ||
                                same_face(fallback->face, utf8_from_wide(face_of(second).face)));
  if (!found) {
    if (second) DeleteObject(second);
    note_("font: " + requested + " is not on this system, nor " + fallback->face + "; " +
          utf8_from_wide(chosen.face) + " stands in");
    return made;
  }
  DeleteObject(made);
  note_("font: " + requested + " is not on this system (it gave " + utf8_from_wide(chosen.face) +
        "); " + fallback->face + width_note + " stands in");
  return second;
}

HFONT GdiCache::font(const forms::Font& stored, double scale) {
  if (!stored && scale == 1.0) return default_font_;
  forms::LogFont key = stored ? *stored : default_logfont();
  key.height = scale_font_height(key.height, scale);
  key.width = scale_font_height(key.width, scale);
  for (const auto& [lf, handle] : fonts_) {
    if (lf == key) return handle.get();
  }
  HFONT made = make(key);
  if (!made) {
    note_("font: " + utf8_from_wide(wide_from_gbk(key.face())) + " " + std::to_string(key.height) +
          " could not be made; the default control font stands in");
    return default_font_;
  }
  fonts_.emplace_back(key, Gdi<HFONT>(made));
  return made;
}

HBRUSH GdiCache::brush(COLORREF colour) {
  auto& slot = brushes_[colour];
  if (!slot) slot.reset(CreateSolidBrush(colour));
  if (!slot) {
    brushes_.erase(colour);
    note_("brush: a brush of colour " + std::to_string(colour) + " could not be made");
    return GetSysColorBrush(COLOR_WINDOW);
  }
  return slot.get();
}

void GdiCache::clear() {
  fonts_.clear();
  brushes_.clear();
  own_default_.reset();
  default_font_ = nullptr;
}

}  // namespace kv::runtime::win32
