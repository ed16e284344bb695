// Picture files made field by field, with zlib for the PNG rows.
#include "tests/runtime/picture_files.h"

#include <zlib.h>

#include <stdexcept>

#include "base/bytes.h"

namespace kv::runtime::testing {
namespace {

// Builds PNG and BMP files in memory, taking the fields as given without checking them, so that a
// broken file is as easy to make as a good one. png() turns a PngShape into chunks through
// ihdr_data, png_rows and png_chunk and joins them with png_file; bmp() works out its sizes first
// and then writes front to back through a ByteWriter. PNG numbers go through be32, most
// significant byte first, while BMP fields are little-endian.
void be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Samples per pixel. Grey (0) and palette (3) have one, and so does a type PNG does not define,
// such as 5.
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
  // The CRC covers the type and the data but not the length, hence the 4 bytes skipped.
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

Bytes png_rows(const PngShape& shape) {
  // One filter byte, then the packed samples rounded up to a whole byte: 4 RGB pixels of 8 bits
  // give 1 + 12 = 13, 7 grey pixels of 1 bit give 1 + 1 = 2.
  const std::size_t row =
      1 + (std::size_t{shape.width} * channels(shape.colour) * shape.depth + 7) / 8;
  const Bytes rows(row * shape.height, 0);
  // size goes into compress2 as the room in out and comes back as the length used, which the
  // resize below cuts to.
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

Bytes png(const PngShape& shape) {
  std::vector<Bytes> chunks = {
      png_chunk("IHDR", ihdr_data(shape.width, shape.height, shape.depth, shape.colour))};
  if (shape.palette > 0) chunks.push_back(png_chunk("PLTE", Bytes(shape.palette * 3, 0x80)));
  chunks.push_back(png_chunk("IDAT", png_rows(shape)));
  chunks.push_back(png_chunk("IEND", {}));
  return png_file(chunks);
}

Bytes bmp(const BmpShape& shape) {
  const bool core = shape.info_size == 12;
  const std::size_t entries =
      shape.bits <= 8
          ? (shape.colours_used != 0 ? shape.colours_used : std::size_t{1} << shape.bits)
          : 0;
  // A 40-byte header with bitfields is followed by its three masks.
  const std::size_t masks = shape.compression == 3 && shape.info_size == 40 ? 12 : 0;
  const std::size_t table = entries * (core ? 3 : 4);
  const std::size_t pixels_at = 14 + shape.info_size + masks + table;
  // Widened before the sign changes, since INT32_MIN has no positive counterpart in 32 bits.
  const std::uint64_t rows = shape.height < 0 ? -std::int64_t{shape.height} : shape.height;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 9 bytes and take 12.
  const std::size_t stride = (static_cast<std::size_t>(shape.width) * shape.bits + 31) / 32 * 4;
  const std::size_t pixel_bytes =
      shape.pixel_bytes == kEveryRow ? stride * rows : shape.pixel_bytes;

  ByteWriter w;
  w.u16(0x4D42);
  w.u32(static_cast<std::uint32_t>(pixels_at + pixel_bytes));
  w.u32(0);
  w.u32(static_cast<std::uint32_t>(pixels_at));
  w.u32(shape.info_size);
  if (core) {
    w.u16(static_cast<std::uint16_t>(shape.width));
    w.u16(static_cast<std::uint16_t>(shape.height));
    w.u16(1);
    w.u16(shape.bits);
  } else {
    w.i32(shape.width);
    w.i32(shape.height);
    w.u16(1);
    w.u16(shape.bits);
    w.u32(shape.compression);
    w.u32(static_cast<std::uint32_t>(pixel_bytes));
    w.i32(2835);
    w.i32(2835);
    w.u32(shape.colours_used);
    w.u32(0);
    w.zeros(shape.info_size > 40 ? shape.info_size - 40 : 0);
    for (std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) {
      if (masks != 0) w.u32(mask);
    }
  }
  w.zeros(table);
  w.zeros(pixel_bytes);
  return w.take();
}

}  // namespace kv::runtime::testing
