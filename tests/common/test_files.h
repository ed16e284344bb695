// Reading the committed pictures in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

std::string source_path(const std::string& relative);
std::vector<std::uint8_t> read_bytes(const std::string& path);
// The committed logo pictures in pool order.
std::vector<std::vector<std::uint8_t>> committed_pictures();

}  // namespace kv::test
