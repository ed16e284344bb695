// A combo box's height when closed is its selection field's height plus its
// frame, which depends on the theme: the field is sized so that the closed
// box is exactly its stored height, correcting from what the box measures
// (window_rules decides each step), since platforms differ in what the
// item height they report includes.
#pragma once

#include <windows.h>

#include <map>
#include <utility>

namespace kv::runtime::win32 {

class ComboFitter {
 public:
  // Fits a combo box of `font` to `stored_height`; false when it could not
  // be fitted (the box keeps the height the platform gave it).
  bool fit(HWND combo, HFONT font, int stored_height);

 private:
  // The field height that fitted a box of this font and height: one
  // setting then does, where measuring takes two or three (each a layout
  // of the box).
  std::map<std::pair<HFONT, int>, LRESULT> known_;
};

}  // namespace kv::runtime::win32
