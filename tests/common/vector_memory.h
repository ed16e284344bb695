// An address space on a vector for the loader's tests and fuzz target: the
// image at its base, each block after the one before; a word outside what
// was given is refused, as unmapped memory would be.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "image/image_loader.h"

namespace kv::test {

class VectorMemory : public image::AddressSpace {
 public:
  // `guard` bytes of 0xEE follow each block: memory the loader was not given
  // and must not have zeroed.
  VectorMemory(std::uint32_t base, std::span<const std::uint8_t> bytes, std::uint32_t guard = 0)
      : base_(base), guard_(guard), bytes_(bytes.begin(), bytes.end()) {}

  Result<std::uint32_t> map_block(std::uint32_t size) override {
    if (std::uint64_t{size} + guard_ > kMaxBytes - std::min(kMaxBytes, bytes_.size())) {
      return make_error("no memory");
    }
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + size, 0);
    bytes_.resize(bytes_.size() + guard_, 0xEE);
    return base_ + at;
  }
  Status read_u32(std::uint32_t address, std::uint32_t& value) override {
    if (!holds_word(address)) return make_error("unmapped");
    ByteReader r(bytes_);
    if (!r.seek(address - base_) || !r.u32(value)) return make_error("unmapped");
    return Ok{};
  }
  Status write_u32(std::uint32_t address, std::uint32_t value) override {
    if (!holds_word(address)) return make_error("unmapped");
    for (std::size_t i = 0; i < 4; ++i) {
      bytes_[address - base_ + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return Ok{};
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

  // The four bytes at `address` lie wholly inside; no sum can wrap.
  bool holds_word(std::uint32_t address) const {
    if (address < base_) return false;
    const std::size_t offset = address - base_;
    return offset <= bytes_.size() && bytes_.size() - offset >= 4;
  }

  std::uint32_t base_;
  std::uint32_t guard_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kv::test
