// Bytes taken from a file, made safe to show on a terminal or in a
// message: printable ASCII stays, a backslash is doubled and every other
// byte (controls, escape sequences, GBK) becomes \xNN. The doubled
// backslash keeps the byte 0x01 (\x01) apart from the four characters
// "\x01" (\\x01). A UTF-8 text keeps its non-ASCII bytes (keep_utf8).
#pragma once

#include <string>
#include <string_view>

namespace kv {

inline std::string printable(std::string_view bytes, bool keep_utf8 = false) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if ((b >= 0x20 && b < 0x7F) || (keep_utf8 && b >= 0x80)) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0xF];
    }
  }
  return out;
}

}  // namespace kv
