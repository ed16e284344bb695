// Writes the host's GBK table (tests/runtime/gbk_table.h) through the form
// data's conversion, glibc's iconv "GBK":
//   write_gbk_table OUT
#include <cstdio>
#include <fstream>

#include "image/forms/forms_gbk.h"
#include "runtime/core/text_codec.h"
#include "tests/runtime/gbk_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_gbk_table OUT\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  for (const std::string& code : kv::runtime::testing::gbk_codes()) {
    const std::string utf8 = kv::forms::gbk_to_utf8(code);
    // The conversion writes a byte it cannot decode as a "\xNN" escape.
    std::optional<std::u16string> decoded;
    std::optional<std::string> encoded;
    if (utf8.find("\\x") == std::string::npos) {
      decoded = kv::runtime::utf16_from_utf8(utf8);
      if (auto back = kv::forms::utf8_to_gbk(utf8)) encoded = *back;
    }
    out << kv::runtime::testing::gbk_table_line(code, decoded, encoded) << '\n';
  }
  return out.good() ? 0 : 1;
}
