// Formats the image layer's error messages ("program image: <step>: <what>").
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kv::image {

// GNU formats (%zu) on every target: the Windows build's C++ library uses
// the conforming printf family. (clang knows them as printf's.)
#if defined(__clang__)
__attribute__((format(printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(gnu_printf, 1, 2)))
#endif
inline Error
image_error(const char* format, ...) {
  // Measured first, so that a long name is never cut short.
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text = "program image: ";
  if (length > 0) {
    const std::size_t prefix = text.size();
    text.resize(prefix + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data() + prefix, static_cast<std::size_t>(length) + 1, format, again);
    text.pop_back();
  }
  va_end(again);
  return make_error(ErrorCode::kInvalidData, std::move(text));
}

// What an error of this layer says without its prefix, for an outer error
// of the layer that wraps it: the prefix stands once.
inline std::string inner_text(const Error& e) {
  constexpr std::string_view kPrefix = "program image: ";
  std::string_view m = e.message;
  if (m.substr(0, kPrefix.size()) == kPrefix) m.remove_prefix(kPrefix.size());
  return std::string(m);
}

}  // namespace kv::image
