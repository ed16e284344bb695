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

// `prefix` and then the formatted text.
inline Error vformat_error(ErrorCode code, std::string prefix, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  if (length > 0) {
    const std::size_t at = prefix.size();
    // The string's buffer has room for the NUL that vsnprintf writes too.
    prefix.resize(at + static_cast<std::size_t>(length));
    std::vsnprintf(prefix.data() + at, static_cast<std::size_t>(length) + 1, format, again);
  }
  va_end(again);
  return make_error(code, std::move(prefix));
}

}  // namespace kv
