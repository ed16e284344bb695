// The decisions of the runtime's text conversions that need no platform:
// walking UTF-8 and UTF-16 by characters, what an invalid sequence becomes,
// how a GBK text splits into its characters, and that a character GBK
// cannot hold (one outside the Basic Multilingual Plane included) becomes
// exactly one '?'. The GBK table itself is the platform's code page 936
// (text_codec_win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::runtime {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;

// UTF-8 to UTF-16. Each maximal invalid subsequence (a stray continuation
// byte, a truncated sequence, an overlong form, a surrogate, a value over
// U+10FFFF) becomes one U+FFFD.
std::u16string utf16_from_utf8(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view utf16);

// The Private Use Area, U+E000..U+F8FF. Code page 936 maps GBK's
// user-defined codes (AAA1..AFFE, F8A1..FEFE, A140..A7A0 and a few
// unassigned ones) there, where GBK itself (the form data's, glibc's
// iconv) assigns no character: such a character means nothing outside the
// machine that defined it, so on both sides it is a character GBK lacks.
bool is_private_use(char16_t c);

// The text ready for GBK: every character outside the Basic Multilingual
// Plane (a surrogate pair), every unpaired surrogate and every private-use
// character replaced by one '?' (GBK holds none of them, and a pair is one
// character, not two).
std::u16string gbk_repertoire_only(std::u16string_view utf16);

// One character of a GBK text: a single byte below 0x80, a lead byte
// 0x81..0xFE with a trail byte 0x40..0xFE other than 0x7F, or a byte that
// is neither (0x80, 0xFF, a lead byte without its trail, at the end too),
// which is invalid.
struct GbkCharacter {
  std::size_t offset = 0;
  std::size_t size = 1;  // 1 or 2
  bool valid = true;
  bool operator==(const GbkCharacter&) const = default;
};
std::vector<GbkCharacter> gbk_characters(std::string_view gbk);

bool is_gbk_lead(std::uint8_t byte);
bool is_gbk_trail(std::uint8_t byte);

}  // namespace kv::runtime
