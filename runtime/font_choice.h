// What the runtime asks for when the system lacks a stored font's face:
// the face under its other name (the Chinese faces are known by an English
// name too), a condensed face drawn from its regular sibling at the
// condensed advance, or else what the system chose. Faces are UTF-8.
// Portable; the Win32 font cache asks it after each font it makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::runtime {

// The average advance of a condensed face against its regular sibling at
// the same height (measured on the condensed sans the display's value
// labels name: 0.80 to 0.84 over digits, capitals and small letters).
inline constexpr double kCondensedWidthRatio = 0.82;

struct FaceFallback {
  std::string face;
  // 0: the face's own width; else the average character width to ask for,
  // as a share of the face's own (measured at the same height).
  double width_ratio = 0;
};

// Whether the face the system chose is the one asked for (case does not
// count, as GDI matches faces).
bool same_face(std::string_view requested, std::string_view chosen);

// The face to try when the system answered a request for `requested` with
// `chosen`; nullopt when it gave what was asked or there is nothing better
// to ask for (GDI's choice stands).
std::optional<FaceFallback> face_fallback(std::string_view requested, std::string_view chosen);

// The average character width to ask for (a LOGFONT's lfWidth) from the
// fallback face's measured one; at least 1.
int fallback_width(int measured_average_width, double width_ratio);

}  // namespace kv::runtime
