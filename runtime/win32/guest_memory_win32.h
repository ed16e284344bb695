// Guest memory of the running process: addresses are plain pointers, blocks
// come from the process heap, and every read is checked against the
// committed, readable pages it would touch.
#pragma once

#include "runtime/core/guest_memory.h"

namespace kv::runtime {

class ProcessGuestMemory : public GuestMemory {
 public:
  bool read(std::uint32_t address, std::uint32_t n, std::vector<std::uint8_t>& out) override;
  bool read_text(std::uint32_t address, std::uint32_t limit, std::string& out) override;
  std::uint32_t allocate(std::uint32_t size) override;
  void write(std::uint32_t address, const void* data, std::uint32_t n) override;
  void free(std::uint32_t address) override;
};

// The bytes from `address` to the end of the one region of pages of the
// same state and protection (a section of an executable) it lies in; 0
// when it is not readable.
std::uint32_t region_extent(const void* address);

// The readable bytes from `address` to the end of the run of committed,
// readable pages it lies in; 0 when it is not readable.
std::uint32_t readable_extent(const void* address);

}  // namespace kv::runtime
