// Formats the image layer's errors: "program image: <step>: <what>" in
// English, the same statement in Chinese without a prefix (the box that
// shows it names the layer itself).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "base/error_format.h"

namespace kv::image {

inline constexpr std::string_view kImageErrorPrefix = "program image: ";

// `en` and `zh` take the same arguments in the same order.
KV_PRINTF_FORMAT(1, 3)
KV_PRINTF_FORMAT(2, 3) inline Error image_error(const char* en, const char* zh, ...) {
  va_list args;
  va_start(args, zh);
  Error e = vformat_error(ErrorCode::kInvalidData, std::string(kImageErrorPrefix), en, zh, args);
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

// An error of this layer with what caused it: "program image: outer: inner"
// with the inner's own prefix dropped, and "外层：内层".
inline Error image_caused_by(Error outer, const Error& inner) {
  Error unprefixed = inner;
  unprefixed.message = inner_text(inner);
  return caused_by(std::move(outer), unprefixed);
}

}  // namespace kv::image
