// PNG files of our own making: IHDR, sRGB, gAMA, pHYs, one IDAT, IEND.
// A picture that must have an exact file size gets its IDAT filled out to
// that length by a deterministic split of the zlib stream (see .cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "assets/generator/canvas.h"
#include "base/result.h"

namespace kv::art {

enum class PngColour { rgb, rgba };

// Bytes that every file of this chunk set spends outside the IDAT data.
inline constexpr std::size_t kPngFixedBytes = 8 + 25 + 13 + 16 + 21 + 12 + 12;

Result<std::vector<std::uint8_t>> encode_png(const Canvas& canvas, PngColour colour,
                                             std::optional<std::size_t> exact_size = {});

}  // namespace kv::art
