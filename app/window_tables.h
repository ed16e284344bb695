// The program's two windows, the editor window and the display window, as
// form data built from declarative tables. Host only: the image build writes
// what this builds into the `form` section.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "image/forms/forms_model.h"

namespace kv::window_tables {

using forms::FormSection;
using forms::Geometry;
using forms::UnitType;

inline constexpr std::uint32_t kEditorForm = 0x52010001;
inline constexpr std::uint32_t kDisplayForm = 0x52010003;
inline constexpr std::uint32_t kEditorWindowUnit = 0x06010000;
inline constexpr std::uint32_t kDisplayWindowUnit = 0x06010002;

// Code offsets of the routines that the forms bind to events; the code
// builder decides them (app/handlers.h).
struct EventHandlers {
  std::uint32_t editor_created = 0;  // event 0 of the editor window
  std::uint32_t generate = 0;        // event 0 (click) of 按钮1
  std::uint32_t display_fill = 0;    // event 0 of the display window
};

// Both forms, editor first; `background_png` is the display window's
// background picture, stored as it is.
Result<FormSection> build_form_section(std::span<const std::uint8_t> background_png,
                                       const EventHandlers& handlers);

// The identifier and the rectangle of a control of a form by its name
// (UTF-8, e.g. "选择列表框1" or "透明标签25"); the routines, the artwork and
// the tests name controls this way.
struct ControlPlace {
  std::uint32_t id;
  Geometry geometry;
};
std::optional<ControlPlace> find_control(std::uint32_t form, std::string_view name);
std::optional<std::uint32_t> control_identifier(std::uint32_t form, std::string_view name);

// The display window's value labels (透明标签N), one per editor field, where
// they lie on the window, and the value box that the background picture
// draws under each.
struct ValueLabel {
  int number;  // N of 透明标签N; also its caption until the display fill
  std::uint32_t id;
  Geometry geometry;
  Geometry box;            // outer rectangle, frame included
  std::string_view field;  // UTF-8, drawn before the box; empty for a row's second box
};
std::span<const ValueLabel> display_value_labels();
std::string value_label_name(int number);  // "透明标签N"

// How the display fill carries an editor field to its value label: its
// text directly (a field transfer), or through the live-value routine.
enum class FieldFill { kTransfer, kLive };

// The editor's fields (edit and combo boxes), one per row of the field
// table, in the table's order.
struct EditorField {
  std::string_view control;      // UTF-8 name on the editor window
  UnitType kind;                 // kEditBox or kComboBox
  std::string_view value_label;  // its value label on the display window
  int value_number;              // N of that 透明标签N
  FieldFill fill;
};
std::span<const EditorField> editor_fields();

}  // namespace kv::window_tables
