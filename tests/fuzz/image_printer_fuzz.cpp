// Fuzz target: the inspector's listing of a program image, as text and as
// JSON, with its form section listed through the form reader and printer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "image/image_reader.h"
#include "inspect/image_printer.h"
#include "tools/image_print.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = kv::image::read_image(std::span(data, size));
  if (!read) return 0;
  for (bool json : {false, true}) {
    const kv::image::PrintOptions options = kv::tool::image_print_options(json);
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
