// The one bounded reader and the matching writer for every binary record of
// the system (payload, program image, form data, constant pool). A reader
// knows its end; every read returns false instead of reading past it, and
// sub-ranges become new bounded readers, never raw pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A big-endian 32-bit field (a PNG's chunk frames and header) at a place
// the caller has checked lies within the bytes.
inline std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | std::uint32_t{b[at + 3]};
}

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  std::span<const std::uint8_t> data() const { return bytes_; }

  [[nodiscard]] bool seek(std::size_t off) {
    if (off > bytes_.size()) return false;
    pos_ = off;
    return true;
  }
  [[nodiscard]] bool skip(std::size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }

  [[nodiscard]] bool u8(std::uint8_t& v) { return fixed(v); }
  [[nodiscard]] bool u16(std::uint16_t& v) { return fixed(v); }
  [[nodiscard]] bool u32(std::uint32_t& v) { return fixed(v); }
  [[nodiscard]] bool i32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!fixed(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  [[nodiscard]] bool f64(double& v) {
    std::uint64_t u = 0;
    if (!fixed(u)) return false;
    std::memcpy(&v, &u, sizeof v);
    return true;
  }

  // The next n bytes as a span; the cursor moves past them.
  [[nodiscard]] bool bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (n > remaining()) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  // The next n bytes as a new bounded reader; the cursor moves past them.
  [[nodiscard]] bool sub(std::size_t n, ByteReader& out) {
    std::span<const std::uint8_t> s;
    if (!bytes(n, s)) return false;
    out = ByteReader(s);
    return true;
  }
  // A NUL-terminated text; the NUL must lie within bounds. The cursor moves
  // past the NUL; the text excludes it.
  [[nodiscard]] bool cstring(std::string& out) {
    const auto rest = bytes_.subspan(pos_);
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == 0) {
        out.assign(reinterpret_cast<const char*>(rest.data()), i);
        pos_ += i + 1;
        return true;
      }
    }
    return false;
  }

 private:
  // Little-endian, byte by byte: no alignment or host byte order assumed.
  template <typename T>
  bool fixed(T& v) {
    if (sizeof(T) > remaining()) return false;
    std::uint64_t acc = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      acc |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
    }
    v = static_cast<T>(acc);
    pos_ += sizeof(T);
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class ByteWriter {
 public:
  std::size_t size() const { return buf_.size(); }
  const std::vector<std::uint8_t>& data() const { return buf_; }
  std::vector<std::uint8_t> take() { return std::move(buf_); }

  void u8(std::uint8_t v) { buf_.push_back(v); }
  void u16(std::uint16_t v) { fixed(v); }
  void u32(std::uint32_t v) { fixed(v); }
  void i32(std::int32_t v) { fixed(static_cast<std::uint32_t>(v)); }
  void f64(double v) {
    std::uint64_t u = 0;
    std::memcpy(&u, &v, sizeof v);
    fixed(u);
  }
  void bytes(std::span<const std::uint8_t> s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
  void bytes(std::string_view s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
  void zeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }
  // A text and its NUL.
  void cstring(std::string_view s) {
    bytes(s);
    u8(0);
  }
  // Overwrites a word written earlier (sizes and offsets known only later).
  void patch_u32(std::size_t off, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) buf_.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }

 private:
  template <typename T>
  void fixed(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      buf_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    }
  }

  std::vector<std::uint8_t> buf_;
};

}  // namespace kv
