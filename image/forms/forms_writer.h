// Writes the form model back into the `form` section's data, byte for byte
// the inverse of read_form_section: sizes, counts and offsets are derived.
#pragma once

#include "base/result.h"
#include "image/forms/forms_model.h"

namespace kv::forms {

Result<Bytes> write_form_section(const FormSection& section);

}  // namespace kv::forms
