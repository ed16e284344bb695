// A listing of the form section for people (text) and for scripts (JSON):
// each form and each unit with kind, name, identifier, geometry, flags,
// cursor, events and the caption, list items, font and picture of its block.
// Texts are shown as UTF-8. Host only.
#pragma once

#include <ostream>

#include "image/forms/forms_model.h"

namespace kv::forms {

void describe(const FormSection& section, std::ostream& out, bool json);

}  // namespace kv::forms
