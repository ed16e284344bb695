// Picture files for the runtime's tests and hostile images: PNGs whose
// IDAT holds a real zlib stream of their (blank) rows and BMPs with their
// colour table and rows, each field given, so that one case changes one
// thing; and the PNG chunk framing for cases that edit chunks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kv::runtime::testing {

using Bytes = std::vector<std::uint8_t>;

struct PngShape {
  std::uint32_t width = 4, height = 3;
  std::uint8_t depth = 8;
  std::uint8_t colour = 2;  // PNG colour type
  std::size_t palette = 0;  // PLTE entries; 0: no PLTE chunk
};

// One chunk: length, type, data, CRC.
Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data);
// The 13 bytes of an IHDR.
Bytes ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour);
// The zlib stream of a PNG's unpacked rows, all zero (filter type 0).
Bytes png_rows(const PngShape& shape);
// The signature, then the chunks.
Bytes png_file(std::span<const Bytes> chunks);
// IHDR, PLTE when asked, one IDAT of png_rows, IEND.
Bytes png(const PngShape& shape);

inline constexpr std::size_t kEveryRow = static_cast<std::size_t>(-1);
struct BmpShape {
  std::int32_t width = 4, height = 3;  // negative height: rows top-down
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t info_size = 40;  // 12 writes the core header
  // The bytes of pixel data written; kEveryRow: every row, zero.
  std::size_t pixel_bytes = kEveryRow;
};
// File header, information header, colour table (bits <= 8), pixel data.
Bytes bmp(const BmpShape& shape);

}  // namespace kv::runtime::testing
