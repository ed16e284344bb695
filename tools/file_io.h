// Whole-file reads and writes for kvtool's commands; errors name the path
// and the system's reason.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/result.h"

namespace kv::tool {

inline Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(ErrorCode::kIo, "cannot read " + path + ": " + std::strerror(errno));
  // Read in large blocks: a byte-wise stream iterator costs a noticeable
  // share of a second on an executable of a megabyte.
  std::vector<std::uint8_t> bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (in.bad()) return make_error(ErrorCode::kIo, "cannot read " + path);
  return bytes;
}

// Replaces the file with the bytes.
inline Status write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return make_error(ErrorCode::kIo, "cannot write " + path);
  return Ok{};
}

// Standard output after a listing: a full disk or a closed pipe is an
// error, not a listing cut short in silence.
inline Status listing_written() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return make_error(ErrorCode::kIo, "cannot write the listing");
  }
  return Ok{};
}

inline Status write_listing(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return listing_written();
}

}  // namespace kv::tool
