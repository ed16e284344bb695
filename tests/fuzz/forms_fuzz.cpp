// Fuzz target: form section data through the form reader, and what it
// accepts through the listing, as text and as JSON.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include "image/forms/forms_printer.h"
#include "image/forms/forms_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto section = kv::forms::read_form_section(std::span(data, size));
  if (!section) return 0;
  for (bool json : {false, true}) {
    std::ostringstream out;
    kv::forms::describe(*section, out, json);
  }
  return 0;
}
