// Formats the image layer's error messages ("program image: <step>: <what>").
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "image/result.h"

namespace kv::image {

// GNU formats (%zu) on every target: the Windows build's C++ library uses
// the conforming printf family.
#if defined(__GNUC__)
__attribute__((format(gnu_printf, 1, 2)))
#endif
inline Error image_error(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return make_error(std::string("program image: ") + buf);
}

}  // namespace kv::image
