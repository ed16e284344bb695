// How the runtime turns a form's stored units into windows and controls:
// the window's frame and keyboard settings from its block words, each
// control's kind, colours, font, captions and start state, and the building
// of a form's window and controls from them. Portable; the window system
// only carries these out.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "image/forms/forms_model.h"
#include "runtime/core/window_system.h"

namespace kv::runtime {

// The window unit's settings. Block words: W1 is the frame (6: none, any
// other value: a frame with a title bar), W17 = 1 closes the window on ESC,
// W18 = 1 lets the user move a frameless window by dragging it.
WindowSettings window_settings(const forms::Unit& window_unit);

// The control's settings; nullopt for a unit that is not a control kind.
std::optional<ControlSettings> control_settings(const forms::Unit& unit);

// A form's window as built: the window, hidden, and the controls the
// platform made, in the form's stored order.
struct BuiltControl {
  const forms::Unit* unit = nullptr;  // points into the form section
  Handle handle = 0;
};
struct BuiltWindow {
  Handle handle = 0;  // 0: the platform refused the window, and no control was made
  std::vector<BuiltControl> controls;
};

// What a caller adds to the building, each optional: `window_made` once the
// window exists, before any control; `control_made` after each control the
// form holds, with handle 0 when the platform refused it (it is then left
// out), returning false to stop building there.
struct FormBuildSteps {
  std::function<void(Handle window, const WindowSettings& settings)> window_made;
  std::function<bool(const forms::Unit& unit, const ControlSettings& settings, Handle control)>
      control_made;
};

// Builds the window of `form` and its controls through the window system,
// hidden; showing it is the caller's. A form the section does not hold
// gives handle 0.
BuiltWindow build_form_window(WindowSystem& windows, const forms::FormSection& forms,
                              std::uint32_t form, const FormBuildSteps& steps = {});

// Client size a window needs: a frameless window with a background picture
// is exactly the picture; otherwise the stored outer size is kept.
struct PictureSize {
  std::int32_t width = 0, height = 0;
};
// The natural size of a PNG or BMP file from its header; nullopt when the
// bytes are neither.
std::optional<PictureSize> picture_size(std::span<const std::uint8_t> file);

}  // namespace kv::runtime
