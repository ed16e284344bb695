// Numbers as the listings and messages show them in hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kv {

// "0x1A2B": as short as the number (64-bit: an end worked out from a
// count can pass 4 GiB).
inline std::string hex_text(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// "0x00001A2B": eight digits, as an address or a status code is shown.
inline std::string hex8_text(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace kv
