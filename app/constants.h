// The constant pool: the data of the program image's const section. Every
// text, double and byte array that the compiled code needs lives here, found
// by its const offset (the distance from the start of the section's data).
// The pool is a plain run of items with no directory, so its layout is a
// table known to this module alone; lookups go by item name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/logo_table.h"
#include "base/result.h"

namespace kv::constants {

// Item names for const_offset(). Logo pictures are named by picture_name().
inline constexpr std::string_view kEscHint = "esc_hint";
inline constexpr std::string_view kList2LogoBase = "list2_logo_base";  // list_base(1) as a double
inline constexpr std::string_view kList3LogoBase = "list3_logo_base";  // list_base(2) as a double
inline constexpr std::string_view kEmptyText = "empty_text";
inline constexpr std::string_view kTicksPerMhz = "ticks_per_mhz";  // 1000000.0
inline constexpr std::string_view kKernel32 = "kernel32.dll";
inline constexpr std::string_view kQueryPerformanceFrequency = "QueryPerformanceFrequency";
inline constexpr std::string_view kQueryPerformanceCounter = "QueryPerformanceCounter";
inline constexpr std::string_view kIsWow64Process = "IsWow64Process";

enum class ItemFormat { text, f64, byte_array };

struct PictureShape {
  int width;
  int height;
  std::uint32_t byte_count;  // n of the byte-array constant: the whole file
  std::string_view extension;
};

struct PoolItem {
  std::string name;
  ItemFormat format;
  std::uint32_t offset;  // const offset of the item's first byte
  std::uint32_t size;    // bytes the item takes in the pool
  // Texts: the GBK bytes without the NUL; doubles: empty.
  std::string text;
  double number = 0;
  int picture = 0;  // byte arrays: the picture number, 1.. in pool order
};

// A picture's kind, from its owner's row of the logo table.
PictureKind picture_kind(int picture);
const PictureShape& picture_shape(PictureKind kind);
std::string picture_name(int picture);  // "logo_picture_N"

// Every item of the pool in order, offsets included.
std::span<const PoolItem> pool_layout();
// The pool's size: where its last item ends.
std::uint32_t pool_size();
std::optional<std::uint32_t> const_offset(std::string_view name);
const PoolItem* find_item(std::string_view name);

// Builds the pool from the picture files in pool order. Each file must
// have its kind's byte count and signature.
Result<std::vector<std::uint8_t>> build_pool(std::span<const std::vector<std::uint8_t>> pictures);

// The picture files held by a pool, in pool order, as views into it.
Result<std::vector<std::span<const std::uint8_t>>> pool_pictures(
    std::span<const std::uint8_t> pool);

}  // namespace kv::constants
