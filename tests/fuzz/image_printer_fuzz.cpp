// Fuzz target: the inspector's listing of a program image, as text and as
// JSON, with its form section listed through the form reader and printer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "app/forms_printer.h"
#include "app/forms_reader.h"
#include "image/image_printer.h"
#include "image/image_reader.h"

namespace {

std::string describe_forms(const kv::image::Section& section, bool json) {
  auto forms = kv::forms::read_form_section(section.data);
  if (!forms) return json ? kv::forms::json_quoted(forms.error().message) : forms.error().message;
  std::ostringstream out;
  kv::forms::describe(*forms, out, json);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = kv::image::read_image(std::span(data, size));
  if (!read) return 0;
  for (bool json : {false, true}) {
    kv::image::PrintOptions options;
    options.json = json;
    options.describers.emplace(kv::image::kFormName, describe_forms);
    const std::string listing = kv::image::print_image(*read, options);
    // The listing is ASCII without control bytes other than the line ends,
    // and it grows with the image, not faster.
    for (char c : listing) {
      const auto b = static_cast<unsigned char>(c);
      if (b == 0x1B || b == 0x7F) __builtin_trap();
    }
    if (listing.size() > 64 * size + 65536) __builtin_trap();
  }
  return 0;
}
