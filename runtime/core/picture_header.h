// What the runtime takes as a picture, judged from the file's structure
// before any pixel is decoded: a PNG or a BMP that a decoder takes, whose
// decoded size stays within the runtime's bound. The program check refuses
// a form's background picture that fails here, and the window system does
// not hand a picture that fails here to its decoder.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace kv::runtime {

// The bound, a few times the largest picture this program holds (the
// display background: 469 x 464 = 217,616 pixels, 1,741,392 bytes decoded
// as counted below): each side at most 4096 pixels, at most 1,048,576
// pixels, and at most 9 MiB decoded, counting the source's unpacked rows
// and the 32-bit picture made from them. Every picture of 8 bits per
// channel within the pixel bound stays within the bytes bound.
inline constexpr std::uint32_t kMaxPictureSide = 4096;
inline constexpr std::uint64_t kMaxPicturePixels = 1u << 20;
inline constexpr std::uint64_t kMaxPictureDecodedBytes = 9u << 20;

enum class PictureFormat : std::uint8_t { kPng, kBmp };

struct PictureHeader {
  PictureFormat format = PictureFormat::kPng;
  std::uint32_t width = 0, height = 0;
  std::uint64_t decoded_bytes = 0;
};

// Reads and checks the headers of a PNG (every chunk's frame and CRC, IHDR,
// PLTE, the IDAT run and its zlib header, IEND) or a BMP (file and
// information header, colour table, pixel rows within the file); refuses
// anything else and any picture over the bound.
Result<PictureHeader> read_picture_header(std::span<const std::uint8_t> file);

}  // namespace kv::runtime
