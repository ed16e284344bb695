// The runtime's one text conversion module on Win32: GBK (code page 936,
// whatever the system's ANSI code page is), UTF-8 and UTF-16. Characters
// that GBK lacks become '?' (one for each character, a pair of surrogates
// included); a byte that is no GBK character, a user-defined code, and an
// invalid UTF-8 sequence become U+FFFD. The GBK is the form data's: the
// code page's user-defined codes are not part of it (text_codec.h). No
// conversion fails as a whole: the code page's presence is checked once,
// by gbk_code_page_present(), when the window system starts.
#pragma once

#include <string>
#include <string_view>

namespace kv::runtime {

bool gbk_code_page_present();

std::wstring wide_from_gbk(std::string_view gbk);
std::string gbk_from_wide(std::wstring_view wide);
std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace kv::runtime
