// Icon files: a directory of images, the large one PNG-compressed, the
// others 32-bit bottom-up bitmaps with their AND mask.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/generator/canvas.h"
#include "base/result.h"

namespace kv::art {

struct IconImage {
  const Canvas* canvas;
  bool png;  // stored as a PNG file instead of a bitmap
};

Result<std::vector<std::uint8_t>> encode_ico(const std::vector<IconImage>& images);

}  // namespace kv::art
