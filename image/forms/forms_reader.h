// Reads the `form` section's data into the form model. Every field is read
// through a bounded reader; a malformed section is refused with a message
// that names the form, the unit and the field.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "image/forms/forms_model.h"

namespace kv::forms {

Result<FormSection> read_form_section(std::span<const std::uint8_t> data);

}  // namespace kv::forms
