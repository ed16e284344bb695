// The fonts and brushes of the runtime's windows: made once for each stored
// font and each colour, kept while the window system lives (controls come
// and go; their fonts stay), and the runtime's default control font.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/forms/forms_model.h"

namespace kv::runtime::win32 {

struct GdiDeleter {
  void operator()(HGDIOBJ object) const {
    if (object) DeleteObject(object);
  }
};
// An owned GDI object.
template <typename H>
using Gdi = std::unique_ptr<std::remove_pointer_t<H>, GdiDeleter>;

// A stored LOGFONTA (GBK face) as the wide LOGFONT the platform takes.
LOGFONTW logfont_from(const forms::LogFont& stored);

class GdiCache {
 public:
  // `note` takes a line for the runtime's trace when a font or brush falls back.
  explicit GdiCache(std::function<void(std::string_view)> note);

  // The font of a stored LOGFONT, its height at `scale`; the default
  // control font (at that scale) for none, and when the platform refuses to
  // make the stored one. A face the system lacks is asked for under its
  // other name, or drawn from its regular sibling (font_choice), when
  // there is one; each such choice is a line of the trace.
  HFONT font(const forms::Font& stored, double scale = 1.0);
  // The default control font: the classic 9-point Chinese control face;
  // the system's GUI font when that face cannot be made.
  HFONT default_font() const { return default_font_; }
  // A solid brush of a colour; the system's window brush when the platform
  // refuses to make one.
  HBRUSH brush(COLORREF colour);
  // Every font and brush is deleted.
  void clear();

 private:
  // A font of `lf`, checked against the face the system really chose.
  HFONT make(const forms::LogFont& stored);

  std::function<void(std::string_view)> note_;
  std::vector<std::pair<forms::LogFont, Gdi<HFONT>>> fonts_;
  Gdi<HFONT> own_default_;
  HFONT default_font_ = nullptr;
  std::map<COLORREF, Gdi<HBRUSH>> brushes_;
};

}  // namespace kv::runtime::win32
