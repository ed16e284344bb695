// Prints a program image for kvtool: the image printer's tree, with the form
// section listed through the form printer when it reads.
#include "tools/image_print.h"

#include <sstream>
#include <string>

#include "image/forms/forms_printer.h"
#include "image/forms/forms_reader.h"
#include "inspect/print_tree.h"

namespace kv::tool {
namespace {

// The form section is listed window by window; a section that does not
// read as form data says why instead.
std::string describe_forms(const image::Section& section, bool json) {
  auto forms = forms::read_form_section(section.data);
  if (!forms) {
    const std::string& why = forms.error().message;
    if (!json) return "unreadable form data: " + why + "\n";
    // The one-line JSON that every inspector writes, without its line end.
    image::Node error;
    error.add("error", image::Node::utf8(why));
    std::string value = image::render(error, true);
    value.pop_back();
    return value;
  }
  std::ostringstream out;
  forms::describe(*forms, out, json);
  return out.str();
}

}  // namespace

image::PrintOptions image_print_options(bool json) {
  image::PrintOptions options;
  options.json = json;
  options.describers.emplace(image::kFormName, describe_forms);
  return options;
}

}  // namespace kv::tool
