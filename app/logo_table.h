// The logo table: which logo picture of the constant pool a logo index
// shows, and how that picture looks. Keys are the logo indices of the
// three logo lists; the keys without a list item (74 and 150 in this
// program) stand for the "none" items, have no picture, and split the keys
// into the lists. Pictures are numbered in the order ascending keys first
// name them; each picture's file is named by that key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kv::constants {

enum class PictureKind { bmp_65x81, bmp_93x70, png_94x70 };

// The badge family a picture is drawn in: its colours and its maker's word.
// clang-format off
enum class LogoFamily {
  kIntel, kIntelOld, kCoreI3, kCoreI5, kCoreI7, kCoreI9, kCoreM, kCoreX, kExtreme, kGold,
  kPlatinum, kSilver, kBronze, kXeon, kPentium, kCeleron, kAtom, kItanium, kCore2, kCoreDuo,
  kAmd, kAthlon, kSempron, kPhenom, kOpteron, kRyzen, kDuron, kThreadripper, kApu, kFx, kEpyc,
  kESeries, kEmbedded, kZhaoxin,
  kCount  // the number of families
};
// clang-format on

// What a picture shows: its family, the name large in the middle, a tier
// chip beside or under it and the band at the bottom (either may be empty).
struct Lettering {
  LogoFamily family = LogoFamily::kIntel;
  std::string_view name, tier, line;
};

struct LogoEntry {
  std::int32_t logo_index;
  std::string_view list_item;  // the list item whose logo it shows (UTF-8); empty for none
  int picture;                 // 1.. in pool order, or 0 for no picture
  PictureKind kind;            // the picture's kind (its owner's)
  Lettering lettering;         // the picture's lettering (its owner's)
};

// Every key in ascending order.
std::span<const LogoEntry> logo_table();

// The number of distinct pictures, the highest picture number.
int picture_count();

// The picture a logo index shows: 0 when it is no key or a key without one.
int logo_picture(std::int32_t logo_index);

// The const offset of the byte-array constant a logo index shows.
std::optional<std::uint32_t> logo_const_offset(std::int32_t logo_index);

// The first key that names a picture (the one whose list item the picture
// shows and whose row gives its kind and lettering); null for no picture.
const LogoEntry* picture_owner(int picture);

// The logo lists: list 0 holds the keys below the first none key, list n
// the keys between none key n and the next. A position p > 0 of list n is
// the logo index list_base(n) + p, list_base(0) being 0 and list_base(n)
// none key n.
int logo_list_count();
std::int32_t list_base(int list);
// The list a key belongs to; -1 for a none key or no key.
int logo_list(std::int32_t logo_index);

}  // namespace kv::constants
