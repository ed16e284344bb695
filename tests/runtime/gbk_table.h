// The GBK table that both sides write, the host through its iconv and the
// runtime under Wine through its code page 936, so that a test can compare
// them line by line: every code (0x80 and 0xFF alone, then every lead byte
// 0x81..0xFE with every trail byte 0x40..0xFE but 0x7F), what it decodes to
// and what that encodes back to:
//   CODE U+XXXX[+U+XXXX] ENCODED     e.g. "A1AA U+2014 A1AA"
// with "-" for a code that does not decode, or a character that does not
// encode. Header-only: the host helper and the Windows fixture share it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kv::runtime::testing {

inline std::vector<std::string> gbk_codes() {
  std::vector<std::string> codes = {"\x80", "\xFF"};
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  return codes;
}

inline std::string hex_bytes(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += buf;
  }
  return out;
}

inline std::string gbk_table_line(const std::string& code,
                                  const std::optional<std::u16string>& decoded,
                                  const std::optional<std::string>& encoded) {
  std::string line = hex_bytes(code) + ' ';
  if (!decoded) {
    line += '-';
  } else {
    char buf[8];
    for (std::size_t i = 0; i < decoded->size(); ++i) {
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>((*decoded)[i]));
      line += (i ? "+" : "") + std::string(buf);
    }
  }
  line += ' ';
  line += encoded ? hex_bytes(*encoded) : std::string("-");
  return line;
}

}  // namespace kv::runtime::testing
