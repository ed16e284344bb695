// Formats the image layer's error messages ("program image: <step>: <what>").
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "base/error_format.h"

namespace kv::image {

inline constexpr std::string_view kImageErrorPrefix = "program image: ";

KV_PRINTF_FORMAT(1, 2)
inline Error image_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Error e = vformat_error(ErrorCode::kInvalidData, std::string(kImageErrorPrefix), format, args);
  va_end(args);
  return e;
}

// What an error of this layer says without its prefix, for an outer error
// of the layer that wraps it: the prefix stands once.
inline std::string inner_text(const Error& e) {
  std::string_view m = e.message;
  if (m.substr(0, kImageErrorPrefix.size()) == kImageErrorPrefix) {
    m.remove_prefix(kImageErrorPrefix.size());
  }
  return std::string(m);
}

}  // namespace kv::image
