// How the runtime turns a form's stored units into windows and controls:
// the window's frame and keyboard settings from its block words, each
// control's kind, colours, font, captions and start state. Portable; the
// window system only carries these out.
#pragma once

#include <optional>

#include "image/forms/forms_model.h"
#include "runtime/window_system.h"

namespace kv::runtime {

// The window unit's settings. Block words: W1 is the frame (6: none, any
// other value: a frame with a title bar), W17 = 1 closes the window on ESC,
// W18 = 1 lets the user move a frameless window by dragging it.
WindowSettings window_settings(const forms::Unit& window_unit);

// The control's settings; nullopt for a unit that is not a control kind.
std::optional<ControlSettings> control_settings(const forms::Unit& unit);

// Client size a window needs: a frameless window with a background picture
// is exactly the picture; otherwise the stored outer size is kept.
struct PictureSize {
  std::int32_t width = 0, height = 0;
};
// The natural size of a PNG or BMP file from its header; nullopt when the
// bytes are neither.
std::optional<PictureSize> picture_size(std::span<const std::uint8_t> file);

}  // namespace kv::runtime
