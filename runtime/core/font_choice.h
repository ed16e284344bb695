// What the runtime asks for when the system lacks a stored font's face:
// the face under its other name (the Chinese faces are known by an English
// name too), a condensed face drawn from its regular sibling at the
// condensed advance, or else what the system chose. Faces are UTF-8.
// Portable; the Win32 font cache asks it after each font it makes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv::runtime {

// The advance of the condensed sans that the display's value labels name
// against its regular sibling over value text, at their -13 px: 110 and
// 139 px for "8 x 48 KB + 16 x 32 KB", 96 and 122 px for "8 x 2 MB + 4 x
// 4 MB".
inline constexpr double kCondensedWidthRatio = 0.79;
// The text the advance is measured on: what the value labels show.
inline constexpr char kCondensedSample[] = "8 x 48 KB + 16 x 32 KB";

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

// The largest character width (from one above fallback_width down to 1)
// at which the sample's measured advance, `advance_at(width)`, is at most
// `width_ratio` of its advance at the face's own width (`advance_at(0)`);
// 0 when the advance cannot be measured (the face's own width stands).
int condensed_width(int measured_average_width, double width_ratio,
                    const std::function<int(int width)>& advance_at);

}  // namespace kv::runtime
