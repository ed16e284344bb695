// The program's two windows, the editor window and the display window, as
// form data built from declarative tables. Host only: the image build writes
// what this builds into the `form` section.
#pragma once

#include <cstdint>
#include <span>

#include "app/forms_model.h"
#include "image/result.h"

namespace kv::forms {

inline constexpr std::uint32_t kEditorForm = 0x52010001;
inline constexpr std::uint32_t kDisplayForm = 0x52010003;
inline constexpr std::uint32_t kEditorWindowUnit = 0x06010000;
inline constexpr std::uint32_t kDisplayWindowUnit = 0x06010002;

// Code offsets of the routines that the forms bind to events.
inline constexpr std::uint32_t kEditorCreatedHandler = 0x22F0;
inline constexpr std::uint32_t kGenerateHandler = 0x4C;
inline constexpr std::uint32_t kDisplayFillHandler = 0x165;

// Both forms, editor first; `background_png` is the display window's
// background picture, stored as it is.
Result<FormSection> build_form_section(std::span<const std::uint8_t> background_png);

}  // namespace kv::forms
