// ProcessGuestMemory over VirtualQuery and the process heap.
#include "runtime/win32/guest_memory_win32.h"

#include <windows.h>

#include <cstring>

namespace kv::runtime {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

const std::uint8_t* at(std::uint32_t address) {
  return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

}  // namespace

std::uint32_t region_extent(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
      (info.Protect & kReadable) == 0 || (info.Protect & PAGE_GUARD) != 0) {
    return 0;
  }
  const auto end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
  const std::uint64_t extent = end - reinterpret_cast<std::uintptr_t>(address);
  return extent > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::uint32_t>(extent);
}

std::uint32_t readable_extent(const void* address) {
  auto p = reinterpret_cast<std::uintptr_t>(address);
  std::uint64_t extent = 0;
  // Adjacent regions of other protections still count while readable.
  for (int regions = 0; regions < 64; ++regions) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(p), &info, sizeof info) == 0) break;
    if (info.State != MEM_COMMIT || (info.Protect & kReadable) == 0 ||
        (info.Protect & PAGE_GUARD) != 0) {
      break;
    }
    const auto end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    extent += end - p;
    if (extent >= 0x7FFFFFFF || end == 0) break;
    p = end;
  }
  return extent > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::uint32_t>(extent);
}

bool ProcessGuestMemory::read(std::uint32_t address, std::uint32_t n,
                              std::vector<std::uint8_t>& out) {
  if (address == 0 || readable_extent(at(address)) < n) return false;
  out.assign(at(address), at(address) + n);
  return true;
}

bool ProcessGuestMemory::read_text(std::uint32_t address, std::uint32_t limit, std::string& out) {
  if (address == 0) return false;
  const std::uint32_t extent = readable_extent(at(address));
  const std::uint32_t n = extent < limit ? extent : limit;
  const void* nul = std::memchr(at(address), 0, n);
  if (!nul) return false;
  out.assign(reinterpret_cast<const char*>(at(address)),
             static_cast<const char*>(nul) - reinterpret_cast<const char*>(at(address)));
  return true;
}

std::uint32_t ProcessGuestMemory::allocate(std::uint32_t size) {
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
}

void ProcessGuestMemory::write(std::uint32_t address, const void* data, std::uint32_t n) {
  std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), data, n);
}

void ProcessGuestMemory::free(std::uint32_t address) {
  HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)));
}

}  // namespace kv::runtime
