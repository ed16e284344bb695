// The loader's address space over the memory of the running 32-bit process:
// addresses are plain pointers. The runtime loads the image where it lies
// through this; blocks come from an allocator it injects.
#pragma once

#include <cstdint>
#include <functional>

#include "image/image_loader.h"

namespace kv::image {

class ProcessMemory : public AddressSpace {
 public:
  // Returns a zero-filled block of at least `size` bytes, or null.
  using Allocate = std::function<void*(std::uint32_t size)>;
  explicit ProcessMemory(Allocate allocate) : allocate_(std::move(allocate)) {}

  Result<std::uint32_t> map_block(std::uint32_t size) override;
  Status read_u32(std::uint32_t address, std::uint32_t& value) override;
  Status write_u32(std::uint32_t address, std::uint32_t value) override;

 private:
  Allocate allocate_;
};

}  // namespace kv::image
