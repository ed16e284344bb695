// Combo box fitting.
#include "runtime/win32/combo_fit_win32.h"

#include "runtime/core/window_rules.h"

namespace kv::runtime::win32 {
namespace {

constexpr WPARAM kSelectionField = static_cast<WPARAM>(-1);

// The field height that fits, or CB_ERR.
LRESULT fit_closed_height(HWND combo, int stored_height, LRESULT known) {
  LRESULT requested = known;
  if (requested == CB_ERR) {
    requested = SendMessageW(combo, CB_GETITEMHEIGHT, kSelectionField, 0);
  } else if (SendMessageW(combo, CB_SETITEMHEIGHT, kSelectionField, requested) == CB_ERR) {
    return CB_ERR;
  }
  for (int attempt = 0; attempt < kComboFitAttempts && requested != CB_ERR; ++attempt) {
    RECT closed{};
    if (!GetWindowRect(combo, &closed)) return CB_ERR;
    const ComboFit step = next_combo_field_height(static_cast<long>(requested), stored_height,
                                                  static_cast<long>(closed.bottom - closed.top));
    if (step.fits) return requested;
    if (!step.next) return CB_ERR;
    requested = *step.next;
    if (SendMessageW(combo, CB_SETITEMHEIGHT, kSelectionField, requested) == CB_ERR) return CB_ERR;
  }
  return CB_ERR;
}

}  // namespace

bool ComboFitter::fit(HWND combo, HFONT font, int stored_height) {
  const auto key = std::make_pair(font, stored_height);
  const auto found = known_.find(key);
  const LRESULT fitted =
      fit_closed_height(combo, stored_height, found == known_.end() ? CB_ERR : found->second);
  if (fitted == CB_ERR) return false;
  known_[key] = fitted;
  return true;
}

}  // namespace kv::runtime::win32
