// Fuzz target: form section data through the form reader, and what it
// accepts through the listing, as text and as JSON.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/forms/forms_reader.h"
#include "inspect/forms_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto section = kv::forms::read_form_section(std::span(data, size));
  if (!section) return 0;
  for (bool json : {false, true}) (void)kv::forms::describe(*section, json);
  return 0;
}
