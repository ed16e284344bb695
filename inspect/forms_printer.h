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

// Every unit of every form, one line each, for shell scripts to read with
// `IFS=$'\t' read`: FORM INDEX IDENTIFIER NAME KIND LEFT TOP WIDTH HEIGHT
// CAPTION, tab-separated; FORM and INDEX count from 0 (the window unit is
// index 0). Texts are UTF-8 with '\', tab, CR and LF written \\, \t, \r
// and \n; an empty field (no caption) is "-" and a text that is "-" itself
// is \-, so that no field is empty.
std::string unit_lines(const FormSection& section);

}  // namespace kv::forms
