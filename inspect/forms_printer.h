// A listing of the form section for people (text) and for scripts (JSON):
// each form and each unit with kind, name, identifier, geometry, flags,
// cursor, events and the caption, list items, font and picture of its block.
// Texts are shown as UTF-8, through the inspectors' tree of facts. Host only.
#pragma once

#include <string>

#include "image/forms/forms_model.h"
#include "inspect/print_tree.h"

namespace kv::forms {

// {"forms": [...]}: the section as the inspectors' tree of facts.
image::Node forms_tree(const FormSection& section);

// That tree as indented text or as one line of JSON.
std::string describe(const FormSection& section, bool json);

}  // namespace kv::forms
