// Fuzz target: a program image through the reader and the loader. An image
// the reader accepts must lay out again byte for byte and load into memory
// without the loader touching anything outside what it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/bytes.h"
#include "image/image_loader.h"
#include "image/image_reader.h"
#include "image/image_writer.h"

namespace {

constexpr std::uint32_t kImageBase = 0x00400000;
constexpr std::uint32_t kMaxBlock = 64u << 20;

// The image at its base, blocks after it; reads and writes outside are
// refused, as unmapped memory would be.
class VectorMemory : public kv::image::AddressSpace {
 public:
  explicit VectorMemory(std::span<const std::uint8_t> image) : bytes_(image.begin(), image.end()) {}
  kv::Result<std::uint32_t> map_block(std::uint32_t size) override {
    if (size > kMaxBlock || bytes_.size() > kMaxBlock) return kv::make_error("no memory");
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + size, 0);
    return kImageBase + at;
  }
  kv::Status read_u32(std::uint32_t address, std::uint32_t& value) override {
    kv::ByteReader r(bytes_);
    if (address < kImageBase || !r.seek(address - kImageBase) || !r.u32(value)) {
      return kv::make_error("unmapped");
    }
    return kv::Ok{};
  }
  kv::Status write_u32(std::uint32_t address, std::uint32_t value) override {
    if (address < kImageBase || address - kImageBase > bytes_.size() ||
        bytes_.size() - (address - kImageBase) < 4) {
      return kv::make_error("unmapped");
    }
    for (int i = 0; i < 4; ++i)
      bytes_[address - kImageBase + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return kv::Ok{};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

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
  VectorMemory memory(bytes);
  kv::image::LoadServices services;
  services.memory = &memory;
  services.service_table = 0x10000000;
  services.resolve = [](const std::string&, const std::string&) -> kv::Result<std::uint32_t> {
    return 0x77000000u;
  };
  (void)kv::image::load_image(*read, kImageBase, services);
  return 0;
}
