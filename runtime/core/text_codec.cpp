// Character walks of UTF-8, UTF-16 and GBK texts.
#include "runtime/core/text_codec.h"

namespace kv::runtime {
namespace {

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The range the second byte of a sequence may take: narrower after E0, ED,
// F0 and F4, so that overlong forms, surrogates and values past U+10FFFF
// are invalid from their second byte on.
bool second_byte_fits(std::uint8_t lead, std::uint8_t b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

}  // namespace

std::u16string utf16_from_utf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07u;
    } else {
      out.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    // Takes continuation bytes while they fit; a sequence cut short is one
    // U+FFFD, and the byte that cut it starts the next character.
    std::size_t taken = 1;
    while (taken < length && i + taken < utf8.size()) {
      const auto b = static_cast<std::uint8_t>(utf8[i + taken]);
      const bool fits = taken == 1 ? second_byte_fits(lead, b) : (b >= 0x80 && b <= 0xBF);
      if (!fits) break;
      c = (c << 6) | (b & 0x3Fu);
      ++taken;
    }
    if (taken == length) {
      append_utf16(out, c);
    } else {
      out.push_back(kReplacementCharacter);
    }
    i += taken;
  }
  return out;
}

std::string utf8_from_utf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (is_high_surrogate(c) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00);
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      c = kReplacementCharacter;
    }
    append_utf8(out, c);
  }
  return out;
}

bool is_private_use(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

std::u16string gbk_repertoire_only(std::u16string_view utf16) {
  std::u16string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t c = utf16[i];
    if (is_high_surrogate(c) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      out.push_back(u'?');
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c) || is_private_use(c)) {
      out.push_back(u'?');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool is_gbk_lead(std::uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }
bool is_gbk_trail(std::uint8_t byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

std::vector<GbkCharacter> gbk_characters(std::string_view gbk) {
  std::vector<GbkCharacter> characters;
  characters.reserve(gbk.size());
  for (std::size_t i = 0; i < gbk.size();) {
    const auto b = static_cast<std::uint8_t>(gbk[i]);
    if (b < 0x80) {
      characters.push_back({i, 1, true});
      ++i;
    } else if (is_gbk_lead(b) && i + 1 < gbk.size() &&
               is_gbk_trail(static_cast<std::uint8_t>(gbk[i + 1]))) {
      characters.push_back({i, 2, true});
      i += 2;
    } else {
      // The byte after a lead byte without its trail starts the next character.
      characters.push_back({i, 1, false});
      ++i;
    }
  }
  return characters;
}

}  // namespace kv::runtime
