// Picture files made field by field, with zlib for the PNG rows.
#include "tests/runtime/picture_files.h"

#include <zlib.h>

#include <stdexcept>

#include "image/bytes.h"

namespace kv::runtime::testing {
namespace {

void be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::size_t channels(std::uint8_t colour) {
  switch (colour) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data) {
  Bytes out;
  be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(out.size() - 4));
  be32(out, static_cast<std::uint32_t>(crc));
  return out;
}

Bytes ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                std::uint8_t colour) {
  Bytes out;
  be32(out, width);
  be32(out, height);
  out.insert(out.end(), {depth, colour, 0, 0, 0});
  return out;
}

Bytes png_rows(const PngSpec& spec) {
  const std::size_t row =
      1 + (std::size_t{spec.width} * channels(spec.colour) * spec.depth + 7) / 8;
  const Bytes rows(row * spec.height, 0);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib refused the rows");
  }
  out.resize(size);
  return out;
}

Bytes png_file(std::span<const Bytes> chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

Bytes png(const PngSpec& spec) {
  std::vector<Bytes> chunks = {
      png_chunk("IHDR", ihdr_data(spec.width, spec.height, spec.depth, spec.colour))};
  if (spec.palette > 0) chunks.push_back(png_chunk("PLTE", Bytes(spec.palette * 3, 0x80)));
  chunks.push_back(png_chunk("IDAT", png_rows(spec)));
  chunks.push_back(png_chunk("IEND", {}));
  return png_file(chunks);
}

Bytes bmp(const BmpSpec& spec) {
  const bool core = spec.info_size == 12;
  const std::size_t entries =
      spec.bits <= 8 ? (spec.colours_used != 0 ? spec.colours_used : std::size_t{1} << spec.bits)
                     : 0;
  // A 40-byte header with bitfields is followed by its three masks.
  const std::size_t masks = spec.compression == 3 && spec.info_size == 40 ? 12 : 0;
  const std::size_t table = entries * (core ? 3 : 4);
  const std::size_t pixels_at = 14 + spec.info_size + masks + table;
  const std::uint64_t rows = spec.height < 0 ? -std::int64_t{spec.height} : spec.height;
  const std::size_t stride = (static_cast<std::size_t>(spec.width) * spec.bits + 31) / 32 * 4;
  const std::size_t pixel_bytes = spec.pixel_bytes == kEveryRow ? stride * rows : spec.pixel_bytes;

  ByteWriter w;
  w.u16(0x4D42);
  w.u32(static_cast<std::uint32_t>(pixels_at + pixel_bytes));
  w.u32(0);
  w.u32(static_cast<std::uint32_t>(pixels_at));
  w.u32(spec.info_size);
  if (core) {
    w.u16(static_cast<std::uint16_t>(spec.width));
    w.u16(static_cast<std::uint16_t>(spec.height));
    w.u16(1);
    w.u16(spec.bits);
  } else {
    w.i32(spec.width);
    w.i32(spec.height);
    w.u16(1);
    w.u16(spec.bits);
    w.u32(spec.compression);
    w.u32(static_cast<std::uint32_t>(pixel_bytes));
    w.i32(2835);
    w.i32(2835);
    w.u32(spec.colours_used);
    w.u32(0);
    w.zeros(spec.info_size > 40 ? spec.info_size - 40 : 0);
    for (std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) {
      if (masks != 0) w.u32(mask);
    }
  }
  w.zeros(table);
  w.zeros(pixel_bytes);
  return w.take();
}

}  // namespace kv::runtime::testing
