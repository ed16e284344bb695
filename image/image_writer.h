// Lays a program image out from its parts: header, DLL-function table,
// library references, then each section's header, relocation entries and
// stored data, back to back with no gaps, then the tail.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "image/program_image.h"

namespace kv::image {

struct WrittenImage {
  std::vector<std::uint8_t> bytes;
  ImageLayout layout;
};

// Refuses parts that cannot be laid out (a name too long, a field that
// would hold a separator, an entry outside the code, an image past 4 GiB)
// and parts whose layout the reader would refuse.
Result<WrittenImage> write_image(const ProgramImage& image);

}  // namespace kv::image
