// Decisions of the window system that need no platform, so that the fake
// window system of the host tests and the Win32 one make them alike: where
// the focus starts, which key closes a window, which window owns a message
// box, and the geometry of combo boxes and checked list boxes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/core/tab_order.h"
#include "runtime/core/window_system.h"

namespace kv::runtime {

// The position in `places` of the control that takes the focus when a
// window is shown: the first in Tab order; nullopt when the window has no
// tab stop, and the window itself takes it.
std::optional<std::size_t> first_focus(std::span<const TabPlace> places);

// The button that Enter presses when the focus is on a control that is no
// button, as the default button of a form: the first visible button in
// Tab order; nullopt when the window has none.
std::optional<std::size_t> default_button(std::span<const TabPlace> places);

// The platform's key code of ESC.
inline constexpr std::uint32_t kEscapeKey = 0x1B;
// Whether a key pressed in a window closes it: ESC, in a window whose
// settings say so (WindowSettings::close_on_escape).
bool closes_on_key(bool close_on_escape, std::uint32_t key);

// The owner of a message box: the program's active window when the active
// window is one of the program's, else the one shown last (0: none, the
// box stands alone).
Handle message_owner(Handle active, bool active_is_ours, Handle last_shown);

// A combo box is made as high as its stored height plus its drop-down list.
inline constexpr int kComboListHeight = 200;
int combo_creation_height(int stored_height);

// Fitting a closed combo box to its stored height: `requested` is the field
// height asked for last, `measured` the closed box's height it gave. The
// next field height to ask for; nullopt when it fits already (`requested`
// stands) or cannot (a field lower than one pixel would be needed).
struct ComboFit {
  bool fits = false;
  std::optional<long> next;  // when it does not fit yet
};
ComboFit next_combo_field_height(long requested, int stored_height, long measured);
// How many times the fitting measures before it gives up.
inline constexpr int kComboFitAttempts = 4;

// A checked list box's rows, in the list's client coordinates.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
inline constexpr int kCheckBoxSize = 13;
inline constexpr int kCheckMargin = 3;
// The row height for the list's font: the text's height and a margin, and
// never lower than the check box with the same margin.
int checked_list_item_height(int text_height);
// The check box of a row: at the row's left, centred in its height.
Rect check_box_of_row(const Rect& row);
// Where the row's text stands: right of the check box.
Rect text_of_row(const Rect& row);
// Whether a click at `x` (client coordinates) hits the check boxes' column.
bool hits_check_box(int x);

}  // namespace kv::runtime
