// The logo table: which logo picture of the constant pool a logo index
// shows. Keys are the logo indices 1..71 (list 1), 74 and 75..124 (list 2),
// 150 and 151 (list 3); 74 and 150 stand for the "none" items and have no
// picture. Pictures are numbered in the order ascending keys first name them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kv::constants {

struct LogoEntry {
  std::int32_t logo_index;
  std::string_view list_item;  // the list item whose logo it shows (UTF-8); empty for none
  int picture;                 // 1..120, or 0 for no picture
};

// The 124 keys in ascending order.
std::span<const LogoEntry> logo_table();

// The picture a logo index shows: 0 when it is no key or a key without one.
int logo_picture(std::int32_t logo_index);

// The const offset of the byte-array constant a logo index shows.
std::optional<std::uint32_t> logo_const_offset(std::int32_t logo_index);

// The first key that names a picture (the one whose list item the picture shows).
const LogoEntry* picture_owner(int picture);

}  // namespace kv::constants
