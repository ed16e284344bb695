// Prints a program image for kvtool: the image printer's tree, with the form
// section listed through the form printer when it reads.
#include "tools/image_print.h"

#include "image/forms/forms_reader.h"
#include "inspect/forms_printer.h"

namespace kv::tool {
namespace {

// The form section is listed window by window; a section that does not
// read as form data says why instead, as its content's "error".
image::Node describe_forms(const image::Section& section) {
  auto forms = forms::read_form_section(section.data);
  if (!forms) {
    image::Node error;
    error.add("error", image::Node::utf8(forms.error().message));
    return error;
  }
  return forms::forms_tree(*forms);
}

}  // namespace

image::PrintOptions image_print_options(bool json) {
  image::PrintOptions options;
  options.json = json;
  options.describers.emplace(image::kFormName, describe_forms);
  return options;
}

}  // namespace kv::tool
