// Windows bitmap files, 8 bits per pixel with a 256-colour palette,
// uncompressed and bottom-up: the form the logo pictures take.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/generator/canvas.h"

namespace kv::art {

// Reduces the picture to at most 256 colours (median cut, deterministic) and
// writes the file: 14-byte file header, 40-byte information header, 256
// palette entries, rows padded to 4 bytes.
std::vector<std::uint8_t> encode_bmp8(const Canvas& canvas);

}  // namespace kv::art
