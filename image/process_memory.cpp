// ProcessMemory: words are copied with memcpy, so no alignment is assumed.
#include "image/process_memory.h"

#include <cstring>

#include "image/image_error.h"

namespace kv::image {
namespace {

// Lets the loader work directly on the process's memory by turning 32-bit addresses into pointers.
// Blocks come from the injected allocator, and words are read and written byte by byte in
// little-endian order. Apart from address 0, addresses are not checked, so the caller must pass
// mapped ones.
void* at(std::uint32_t address) { return reinterpret_cast<void*>(std::uintptr_t{address}); }

}  // namespace

Result<std::uint32_t> ProcessMemory::map_block(std::uint32_t size) {
  void* block = allocate_ ? allocate_(size) : nullptr;
  if (!block)
    return image_error("memory: no block of 0x%X bytes", "内存：取不到 0x%X 字节的内存块", size);
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  // Code addresses its data with 32-bit operands.
  if (address > 0xFFFFFFFFu - size)
    return image_error("memory: block above 4 GiB", "内存：内存块在 4 GiB 以上");
  return static_cast<std::uint32_t>(address);
}

Status ProcessMemory::read_u32(std::uint32_t address, std::uint32_t& value) {
  if (address == 0) return image_error("memory: read at address 0", "内存：在地址 0 读取");
  std::uint8_t b[4];
  std::memcpy(b, at(address), 4);
  value = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
          std::uint32_t{b[3]} << 24;
  return Ok{};
}

Status ProcessMemory::write_u32(std::uint32_t address, std::uint32_t value) {
  if (address == 0) return image_error("memory: write at address 0", "内存：在地址 0 写入");
  const std::uint8_t b[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  std::memcpy(at(address), b, 4);
  return Ok{};
}

}  // namespace kv::image
