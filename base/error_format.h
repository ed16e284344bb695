// Errors with printf-style messages: the one maker behind each layer's own
// (image_error, container_error), so that every message is measured first
// and never cut short.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/result.h"

namespace kv {

// GNU formats (%zu) on every target: the Windows build's C++ library uses
// the conforming printf family. (clang knows them as printf's.)
#if defined(__clang__)
#define KV_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#elif defined(__GNUC__)
#define KV_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define KV_PRINTF_FORMAT(f, a)
#endif

// Appends the formatted text to `out`.
inline void vappend_format(std::string& out, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  if (length > 0) {
    const std::size_t at = out.size();
    // The string's buffer has room for the NUL that vsnprintf writes too.
    out.resize(at + static_cast<std::size_t>(length));
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, again);
  }
  va_end(again);
}

// `prefix` and then the formatted text.
inline Error vformat_error(ErrorCode code, std::string prefix, const char* format, va_list args) {
  vappend_format(prefix, format, args);
  return make_error(code, std::move(prefix));
}

// The same, in both languages from one list of arguments: `format` (English,
// after `prefix`) and `format_zh` (Chinese). A maker declares both formats
// with KV_PRINTF_FORMAT, so the compiler checks each against the arguments.
inline Error vformat_error(ErrorCode code, std::string prefix, const char* format,
                           const char* format_zh, va_list args) {
  va_list again;
  va_copy(again, args);
  vappend_format(prefix, format, args);
  std::string zh;
  vappend_format(zh, format_zh, again);
  va_end(again);
  return make_error(code, std::move(prefix), std::move(zh));
}

}  // namespace kv
