// The checked list box: a standard list box, owner-drawn, whose rows carry a
// check box that a click on it, or Space, turns on or off. Its geometry is
// decided in window_rules.
#pragma once

#include <windows.h>

namespace kv::runtime::win32 {

// Makes a list box (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS) a checked list:
// its rows as high as `font` needs, and the check marks toggled by the mouse
// and by Space. False when the list could not be subclassed (it then stays
// a plain list).
bool make_checked_list(HWND list, HFONT font);

// Draws one row (WM_DRAWITEM of the list's parent) in `font`.
void draw_checked_item(const DRAWITEMSTRUCT& item, HFONT font);

}  // namespace kv::runtime::win32
