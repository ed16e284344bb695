// GBK through the system's code page 936, one character at a time where a
// whole text does not convert; UTF-8 through the portable walks.
#include "runtime/win32/text_codec_win32.h"

#include <windows.h>

#include <climits>

#include "runtime/core/text_codec.h"

namespace kv::runtime {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is Windows' wide text");

constexpr UINT kGbk = 936;

std::wstring wide_from_utf16(std::u16string_view utf16) {
  return std::wstring(utf16.begin(), utf16.end());
}
std::u16string utf16_from_wide(std::wstring_view wide) {
  return std::u16string(wide.begin(), wide.end());
}

// The whole text at once; false when a byte is not a GBK character of the
// code page, when a code is one of the user-defined ones (text_codec.h),
// or when the text is longer than the call takes.
bool decode_all(std::string_view gbk, std::wstring& out) {
  if (gbk.size() > INT_MAX / 2) return false;
  const int size = static_cast<int>(gbk.size());
  const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), size, nullptr, 0);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), size, out.data(), n) != n) {
    return false;
  }
  for (wchar_t c : out) {
    if (is_private_use(static_cast<char16_t>(c))) return false;
  }
  return true;
}

// One BMP text that holds no surrogate; false when a character has no GBK code.
bool encode_all(std::wstring_view wide, std::string& out) {
  if (wide.size() > INT_MAX / 2) return false;
  const int size = static_cast<int>(wide.size());
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                    nullptr, &defaulted);
  if (n <= 0 || defaulted) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  defaulted = FALSE;
  return WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n, nullptr,
                             &defaulted) == n &&
         !defaulted;
}

}  // namespace

bool gbk_code_page_present() { return IsValidCodePage(kGbk) != FALSE; }

std::wstring wide_from_gbk(std::string_view gbk) {
  std::wstring out;
  if (gbk.empty() || decode_all(gbk, out)) return out;
  // Character by character: an invalid byte, a pair the code page does not
  // assign or a user-defined one becomes U+FFFD, and the rest of the text
  // stays.
  out.clear();
  for (const GbkCharacter& c : gbk_characters(gbk)) {
    std::wstring one;
    if (c.valid && decode_all(gbk.substr(c.offset, c.size), one)) {
      out += one;
    } else {
      out += static_cast<wchar_t>(kReplacementCharacter);
    }
  }
  return out;
}

std::string gbk_from_wide(std::wstring_view wide) {
  const std::wstring bmp = wide_from_utf16(gbk_repertoire_only(utf16_from_wide(wide)));
  std::string out;
  if (bmp.empty() || encode_all(bmp, out)) return out;
  out.clear();
  for (wchar_t c : bmp) {
    std::string one;
    out += encode_all(std::wstring_view(&c, 1), one) ? one : std::string("?");
  }
  return out;
}

std::wstring wide_from_utf8(std::string_view utf8) {
  return wide_from_utf16(utf16_from_utf8(utf8));
}

std::string utf8_from_wide(std::wstring_view wide) {
  return utf8_from_utf16(utf16_from_wide(wide));
}

}  // namespace kv::runtime
