// Fonts and brushes, made on first use.
#include "runtime/win32/gdi_cache_win32.h"

#include <algorithm>
#include <string>

#include "runtime/win32/text_codec_win32.h"

namespace kv::runtime::win32 {
namespace {

// The face the stored layout was drawn for, 12 pixels at 96 dpi.
constexpr wchar_t kDefaultFace[] = L"SimSun";
constexpr LONG kDefaultHeight = -12;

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
  LOGFONTW lf{};
  lf.lfHeight = kDefaultHeight;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = GB2312_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  std::wstring(kDefaultFace).copy(lf.lfFaceName, LF_FACESIZE - 1);
  own_default_.reset(CreateFontIndirectW(&lf));
  default_font_ = own_default_.get();
  if (!default_font_) {
    note_("font: the default control font could not be made; the system's GUI font stands in");
    default_font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
}

HFONT GdiCache::font(const forms::Font& stored) {
  if (!stored) return default_font_;
  for (const auto& [lf, handle] : fonts_) {
    if (lf == *stored) return handle.get();
  }
  const LOGFONTW lf = logfont_from(*stored);
  HFONT made = CreateFontIndirectW(&lf);
  if (!made) {
    note_("font: " + utf8_from_wide(lf.lfFaceName) + " " + std::to_string(stored->height) +
          " could not be made; the default control font stands in");
    return default_font_;
  }
  fonts_.emplace_back(*stored, Gdi<HFONT>(made));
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
