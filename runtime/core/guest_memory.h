// The memory that compiled code sees, as the runtime's services reach it:
// argument records and texts at 32-bit addresses, and the blocks the
// runtime hands out. Natively these are plain pointers (guest_memory_win32);
// the host tests and the emulator supply their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::runtime {

class GuestMemory {
 public:
  // Copies n bytes at an address; false when the memory is not readable.
  virtual bool read(std::uint32_t address, std::uint32_t n, std::vector<std::uint8_t>& out) = 0;
  // The NUL-terminated text at an address (not including the NUL), at most
  // `limit` bytes; false when unreadable or unterminated within the limit.
  virtual bool read_text(std::uint32_t address, std::uint32_t limit, std::string& out) = 0;
  // A new block of `size` bytes (at least 1); 0 when none can be had.
  virtual std::uint32_t allocate(std::uint32_t size) = 0;
  virtual void write(std::uint32_t address, const void* data, std::uint32_t n) = 0;
  virtual void free(std::uint32_t address) = 0;

  bool read_u32(std::uint32_t address, std::uint32_t& value) {
    std::vector<std::uint8_t> b;
    if (!read(address, 4, b)) return false;
    value = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
            std::uint32_t{b[3]} << 24;
    return true;
  }

 protected:
  ~GuestMemory() = default;
};

}  // namespace kv::runtime
