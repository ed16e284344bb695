// Conversion between UTF-8 (sources, terminals) and GBK (code page 936, the
// texts of the form data). Host only: the runtime never converts.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace kv::forms {

// Refuses a text that GBK cannot hold or that is not valid UTF-8.
Result<std::string> utf8_to_gbk(std::string_view utf8);
// Bytes that are not valid GBK come out as "\xNN" escapes.
std::string gbk_to_utf8(std::string_view gbk);

}  // namespace kv::forms
