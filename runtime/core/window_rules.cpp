// The window system's portable decisions.
#include "runtime/core/window_rules.h"

namespace kv::runtime {

std::optional<std::size_t> first_focus(std::span<const TabPlace> places) {
  const std::vector<std::size_t> order = tab_order(places);
  if (order.empty()) return std::nullopt;
  return order.front();
}

std::optional<std::size_t> default_button(std::span<const TabPlace> places) {
  for (std::size_t i : tab_order(places)) {
    if (places[i].kind == ControlKind::kButton) return i;
  }
  return std::nullopt;
}

bool closes_on_key(bool close_on_escape, std::uint32_t key) {
  return key == kEscapeKey && close_on_escape;
}

Handle message_owner(Handle active, bool active_is_ours, Handle last_shown) {
  return active != 0 && active_is_ours ? active : last_shown;
}

int combo_creation_height(int stored_height) { return stored_height + kComboListHeight; }

ComboFit next_combo_field_height(long requested, int stored_height, long measured) {
  const long error = stored_height - measured;
  if (error == 0) return {true, std::nullopt};
  if (requested + error < 1) return {false, std::nullopt};
  return {false, requested + error};
}

int checked_list_item_height(int text_height) {
  const int margin = 2;
  return text_height > kCheckBoxSize ? text_height + margin : kCheckBoxSize + margin;
}

Rect check_box_of_row(const Rect& row) {
  const int top = row.top + (row.bottom - row.top - kCheckBoxSize) / 2;
  return {row.left + kCheckMargin, top, row.left + kCheckMargin + kCheckBoxSize,
          top + kCheckBoxSize};
}

Rect text_of_row(const Rect& row) {
  Rect text = row;
  text.left = check_box_of_row(row).right + kCheckMargin;
  return text;
}

bool hits_check_box(int x) { return x < kCheckMargin * 2 + kCheckBoxSize; }

}  // namespace kv::runtime
