// Fuzz target: a program image through the reader and the loader. An image
// the reader accepts must lay out again byte for byte and load into memory
// without the loader touching anything outside what it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "image/image_loader.h"
#include "image/image_reader.h"
#include "image/image_writer.h"
#include "tests/common/vector_memory.h"

namespace {

constexpr std::uint32_t kImageBase = 0x00400000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto read = kv::image::read_image(bytes);
  if (!read) return 0;
  auto again = kv::image::write_image(read->image);
  if (!again || again->bytes.size() > size ||
      !std::equal(again->bytes.begin(), again->bytes.end(), bytes.begin())) {
    __builtin_trap();
  }
  kv::test::VectorMemory memory(kImageBase, bytes);
  kv::image::LoadServices services;
  services.memory = &memory;
  services.service_table = 0x10000000;
  services.resolve = [](const std::string&, const std::string&) -> kv::Result<std::uint32_t> {
    return 0x77000000u;
  };
  (void)kv::image::load_image(*read, kImageBase, services);
  return 0;
}
