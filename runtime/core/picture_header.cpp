// PNG and BMP headers, checked field by field within the file's bytes.
#include "runtime/core/picture_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/hex_text.h"

namespace kv::runtime {
namespace {

// Decides from the headers whether a PNG or BMP is well formed and small enough to decode, and
// reports its format, size and decoded byte count without unpacking any pixels. The leading bytes
// pick the reader; each reader checks structure first, passes its dimensions through the shared
// size limits, and then checks palette and pixel data against the file's length. Failures come
// back as errors worded in English and Chinese. The order of the checks matters, since later reads
// and subtractions rely on bounds proved earlier.
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t kPngMaxLength = 0x7FFFFFFF;  // chunk lengths and sides
constexpr std::size_t kPngFrame = 12;                // length, type, CRC
constexpr std::uint16_t kBmpMagic = 0x4D42;          // "BM"
// The information header starts here, so offsets of the colour table are this plus the header's
// own size.
constexpr std::size_t kBmpFileHeader = 14;

// The CRC that PNG uses, taken bit by bit without a table. The text "123456789" gives 0xCBF43926,
// and empty input gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// This overload words a failure found by the reader itself; the one taking an Error wraps a
// failure from decoded_size, which does not know the format.
Error png_error(const std::string& what, const std::string& what_zh) {
  return make_error("PNG picture: " + what, "PNG 图片：" + what_zh);
}
Error bmp_error(const std::string& what, const std::string& what_zh) {
  return make_error("BMP picture: " + what, "BMP 图片：" + what_zh);
}
// An error of the decoded size, said of a PNG or a BMP.
Error png_error(const Error& e) { return caused_by(make_error("PNG picture", "PNG 图片"), e); }
Error bmp_error(const Error& e) { return caused_by(make_error("BMP picture", "BMP 图片"), e); }

// The decoded size within the bound, every product taken in 64 bits.
Result<std::uint64_t> decoded_size(std::uint64_t width, std::uint64_t height,
                                   std::uint64_t source_row_bytes) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  const std::string picture = "a picture of " + size + " pixels";
  const std::string picture_zh =
      "大小 " + std::to_string(width) + "×" + std::to_string(height) + " 像素，";
  if (width == 0 || height == 0) return make_error(picture + " is empty", picture_zh + "是空的");
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    const std::string side = std::to_string(kMaxPictureSide);
    return make_error(picture + " has a side over " + side, picture_zh + "有一边超过 " + side);
  }
  if (width * height > kMaxPicturePixels) {
    const std::string most = std::to_string(kMaxPicturePixels);
    return make_error(picture + " has more than " + most + " pixels",
                      picture_zh + "超过 " + most + " 像素");
  }
  // The unpacked source rows plus four bytes for each pixel. A 100 x 50 RGB PNG at 8 bits has rows
  // of 301 bytes, so 50 * 301 + 20000 = 35050.
  const std::uint64_t decoded = height * source_row_bytes + 4 * width * height;
  if (decoded > kMaxPictureDecodedBytes) {
    const std::string bytes = std::to_string(decoded);
    const std::string most = std::to_string(kMaxPictureDecodedBytes);
    return make_error(picture + " takes " + bytes + " bytes decoded, more than " + most,
                      picture_zh + "解码后占 " + bytes + " 字节，超过 " + most);
  }
  return decoded;
}

struct PngChunk {
  // Kept for error messages, which name the chunk by its place in the file.
  std::size_t at = 0;  // offset of the length word
  std::string type;
  // A view into the caller's bytes, not a copy, so it is valid only while the file is.
  std::span<const std::uint8_t> data;
};

// Bit depths allowed for each colour type; channels per pixel.
struct PngColourType {
  std::uint8_t type;
  std::uint8_t channels;
  // Since a legal depth is a power of two, its own value is its bit here: depth 8 is 0b01000.
  std::uint8_t depths;  // bit n set: depth 1 << n allowed
};
constexpr PngColourType kPngColourTypes[] = {
    {0, 1, 0b11111},  // grey: 1, 2, 4, 8, 16
    {2, 3, 0b11000},  // RGB: 8, 16
    {3, 1, 0b01111},  // palette: 1, 2, 4, 8
    {4, 2, 0b11000},  // grey and alpha: 8, 16
    {6, 4, 0b11000},  // RGBA: 8, 16
};

// Works in two passes: the first proves that the chunks up to IEND lie within the file and pass
// their CRC, the second checks their meaning and order. The caller must have matched the
// signature, because reading starts right behind it. Bytes after IEND are not looked at.
Result<PictureHeader> read_png(std::span<const std::uint8_t> file) {
  // Every chunk: its frame within the file and its CRC.
  std::vector<PngChunk> chunks;
  std::size_t at = kPngSignature.size();
  for (;;) {
    // at never exceeds the file size, so the subtraction cannot wrap: it starts behind the matched
    // signature and advances only over chunks already shown to fit.
    if (file.size() - at < kPngFrame) {
      const std::string end = hex_text(file.size());
      return png_error("the file ends at " + end + " without an IEND chunk",
                       "文件在 " + end + " 处结束，没有 IEND 数据块");
    }
    const std::uint32_t length = be32(file, at);
    // The room left is compared with length, not at + length with the size, so a huge length
    // cannot overflow the sum. The check above guarantees that the frame's 12 bytes can be
    // subtracted.
    if (length > kPngMaxLength || length > file.size() - at - kPngFrame) {
      return png_error("the chunk at " + hex_text(at) + " runs past the end of the file",
                       "位于 " + hex_text(at) + " 的数据块超出文件末尾");
    }
    PngChunk chunk{at, std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4),
                   file.subspan(at + 8, length)};
    if (!std::all_of(chunk.type.begin(), chunk.type.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); })) {
      return png_error("the chunk at " + hex_text(at) + " has no valid type",
                       "位于 " + hex_text(at) + " 的数据块没有有效的类型");
    }
    // The CRC covers the type and the data but not the length word, and is stored directly after
    // the data.
    if (crc32(file.subspan(at + 4, 4 + std::size_t{length})) != be32(file, at + 8 + length)) {
      return png_error("chunk " + chunk.type + " at " + hex_text(at) + " fails its CRC",
                       "位于 " + hex_text(at) + " 的数据块 " + chunk.type + " 未通过 CRC 校验");
    }
    // A 13-byte IHDR at 8 takes 25 bytes, so the next chunk starts at 33.
    at += kPngFrame + length;
    chunks.push_back(chunk);
    // The only way out of the loop without an error, so the list holds at least this chunk and
    // front() below is valid.
    if (chunks.back().type == "IEND") break;
  }

  // IHDR: first, 13 bytes, a colour type and depth that go together.
  const PngChunk& ihdr = chunks.front();
  // The exact size makes the fixed reads at 0 to 12 below valid. A file whose only chunk is IEND
  // also ends here.
  if (ihdr.type != "IHDR" || ihdr.data.size() != 13) {
    return png_error("the first chunk is not a 13-byte IHDR", "第一个数据块不是 13 字节的 IHDR");
  }
  const std::uint32_t width = be32(ihdr.data, 0), height = be32(ihdr.data, 4);
  const std::uint8_t depth = ihdr.data[8], colour = ihdr.data[9];
  // Only the format's upper limit is tested here; a zero side is refused by decoded_size.
  if (width > kPngMaxLength || height > kPngMaxLength) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return png_error("IHDR gives " + w + " x " + h, "IHDR 给出的大小是 " + w + "×" + h);
  }
  const PngColourType* type = nullptr;
  for (const auto& t : kPngColourTypes) {
    if (t.type == colour) type = &t;
  }
  // An unknown colour type leaves type null, and the first test then stops before it is used. The
  // power-of-two test is needed because depth 3 would otherwise match bits of the mask; depth 16
  // with a palette fails on the mask, 0b01111.
  const bool depth_ok = type && depth != 0 && (depth & (depth - 1)) == 0 && depth <= 16 &&
                        (type->depths & depth) != 0;
  if (!depth_ok) {
    const std::string type_text = std::to_string(colour), depth_text = std::to_string(depth);
    return png_error("colour type " + type_text + " with bit depth " + depth_text,
                     "颜色类型 " + type_text + " 不能用位深度 " + depth_text);
  }
  // Compression and filter have the single method 0; interlace may be 0 for none or 1 for Adam7.
  if (ihdr.data[10] != 0 || ihdr.data[11] != 0 || ihdr.data[12] > 1) {
    return png_error("IHDR names an unknown compression, filter or interlace method",
                     "IHDR 给出了未知的压缩、过滤或隔行扫描方法");
  }
  // Widened before multiplying, as a large width times 4 channels times 16 bits exceeds 32 bits.
  // Ten palette pixels at 1 bit are 10 bits, so 2 bytes, and 3 with the filter byte.
  const std::uint64_t row_bits = std::uint64_t{width} * type->channels * depth;
  // Each unpacked row starts with its filter type byte.
  auto decoded = decoded_size(width, height, 1 + (row_bits + 7) / 8);
  if (!decoded) return png_error(decoded.error());

  // PLTE before the image data, as the colour type asks; one run of IDAT
  // chunks that starts with a zlib header.
  const PngChunk* palette = nullptr;
  std::vector<std::uint8_t> zlib_header;
  bool idat_ended = false, seen_idat = false;
  // Starts at 1 because chunk 0 is the IHDR already checked. The list no longer grows, so the
  // palette pointer into it stays valid.
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const PngChunk& c = chunks[i];
    if (c.type == "IHDR") {
      return png_error("a second IHDR at " + hex_text(c.at),
                       "位于 " + hex_text(c.at) + " 的第二个 IHDR");
    }
    if (c.type == "PLTE") {
      // Refuses a second palette as well as one that follows image data.
      if (palette || seen_idat) {
        return png_error("a PLTE at " + hex_text(c.at) + " out of place",
                         "位于 " + hex_text(c.at) + " 的 PLTE 位置不对");
      }
      palette = &c;
    } else if (c.type == "IDAT") {
      if (idat_ended) return png_error("the IDAT chunks are not one run", "IDAT 数据块不连续");
      seen_idat = true;
      // The two header bytes may be split over several IDAT chunks, and an empty one adds nothing,
      // so they are gathered across the run.
      for (std::size_t b = 0; b < c.data.size() && zlib_header.size() < 2; ++b) {
        zlib_header.push_back(c.data[b]);
      }
    } else if (seen_idat) {
      // Any other chunk after image data closes the run, so IDAT, tEXt, IDAT is refused at the
      // second IDAT.
      idat_ended = true;
    }
  }
  if (!seen_idat) return png_error("no IDAT chunk", "没有 IDAT 数据块");
  // The low four bits must name deflate, the high four a window of at most 32 KB, no preset
  // dictionary may be asked for, and the pair must divide by 31. The common 0x78 0x9C passes: 120
  // * 256 + 156 = 30876 = 31 * 996.
  if (zlib_header.size() < 2 || (zlib_header[0] & 0x0F) != 8 || (zlib_header[0] >> 4) > 7 ||
      (zlib_header[1] & 0x20) != 0 || (zlib_header[0] * 256u + zlib_header[1]) % 31 != 0) {
    return png_error("the image data does not start with a zlib header",
                     "图像数据的开头不是有效的压缩数据头");
  }
  if (colour == 3 && !palette) {
    return png_error("a palette picture without PLTE", "调色板图片没有 PLTE");
  }
  if (palette) {
    const std::size_t entries = palette->data.size() / 3;
    // A palette picture can have no more entries than its depth can index: depth 4 allows 16, or
    // 48 bytes. For RGB and RGBA the palette is only a suggestion, with up to 256 entries.
    const std::size_t most = colour == 3 ? std::size_t{1} << depth : 256;
    // The grey types may not carry a palette at all, and an entry is exactly three bytes.
    if (colour == 0 || colour == 4 || palette->data.size() % 3 != 0 || entries == 0 ||
        entries > most) {
      const std::string bytes = std::to_string(palette->data.size());
      const std::string type_text = std::to_string(colour), depth_text = std::to_string(depth);
      return png_error("a PLTE of " + bytes + " bytes for colour type " + type_text +
                           ", bit depth " + depth_text,
                       "颜色类型 " + type_text + "、位深度 " + depth_text + " 的图片不能用 " +
                           bytes + " 字节的 PLTE");
    }
  }
  return PictureHeader{PictureFormat::kPng, width, height, *decoded};
}

// BMP information headers by size: the core header's 16-bit fields, or the
// 32-bit ones of the later headers.
constexpr std::uint32_t kBmpCoreHeader = 12;
constexpr std::uint32_t kBmpInfoHeaders[] = {40, 52, 56, 108, 124};
constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

// Reads the fields in file order, so the reads that only move past unused values have to stay. The
// sizes are then checked in steps: header, pixel layout, dimensions, colour table, pixel data.
Result<PictureHeader> read_bmp(std::span<const std::uint8_t> file) {
  ByteReader r(file);
  std::uint16_t magic = 0, planes = 0, bits = 0;
  std::uint32_t file_size = 0, reserved = 0, pixels_at = 0, info_size = 0;
  std::int64_t width = 0, height = 0;
  std::uint32_t compression = kBiRgb, image_size = 0, colours_used = 0;
  if (!r.u16(magic) || magic != kBmpMagic || !r.u32(file_size) || !r.u32(reserved) ||
      !r.u32(pixels_at) || !r.u32(info_size)) {
    return bmp_error("the file header is incomplete", "文件头不完整");
  }
  // The oldest header has unsigned 16-bit sides and no compression or colour count, so those keep
  // their defaults: uncompressed, with a full colour table.
  if (info_size == kBmpCoreHeader) {
    std::uint16_t w = 0, h = 0;
    if (!r.u16(w) || !r.u16(h) || !r.u16(planes) || !r.u16(bits)) {
      return bmp_error("the information header is incomplete", "信息头不完整");
    }
    width = w;
    height = h;
  } else if (std::find(std::begin(kBmpInfoHeaders), std::end(kBmpInfoHeaders), info_size) !=
             std::end(kBmpInfoHeaders)) {
    std::int32_t w = 0, h = 0, ppm = 0;
    std::uint32_t important = 0;
    // ppm takes both resolution fields, which are not used. The final seek moves to the end of the
    // header, whichever of the accepted sizes it has.
    if (!r.i32(w) || !r.i32(h) || !r.u16(planes) || !r.u16(bits) || !r.u32(compression) ||
        !r.u32(image_size) || !r.i32(ppm) || !r.i32(ppm) || !r.u32(colours_used) ||
        !r.u32(important) || !r.seek(kBmpFileHeader + info_size)) {
      return bmp_error("the information header is incomplete", "信息头不完整");
    }
    width = w;
    height = h;
  } else {
    const std::string bytes = std::to_string(info_size);
    return bmp_error("an information header of " + bytes + " bytes",
                     "信息头是 " + bytes + " 字节，无法识别");
  }

  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  // Run-length coding goes with one depth each, 8 or 4 bits, and bit masks only with 16 or 32.
  const bool known =
      (compression == kBiRgb &&
       (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
      (compression == kBiRle8 && bits == 8) || (compression == kBiRle4 && bits == 4) ||
      (compression == kBiBitfields && (bits == 16 || bits == 32));
  if (planes != 1 || !known) {
    const std::string planes_text = std::to_string(planes), bits_text = std::to_string(bits);
    const std::string compression_text = std::to_string(compression);
    return bmp_error(
        planes_text + " planes of " + bits_text + " bits with compression " + compression_text,
        "无法识别 " + planes_text + " 个位平面、每像素 " + bits_text + " 位、压缩方式 " +
            compression_text);
  }
  // A negative height stands for rows stored top-down, which compressed rows cannot be.
  if (width <= 0 || height == 0 || (height < 0 && rle)) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return bmp_error("a size of " + w + " x " + h, "大小 " + w + "×" + h + " 无效");
  }
  // height is held in 64 bits, so negating even the lowest 32-bit value is well defined.
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31) /
  // 32 * 4 = 32 bytes, not 30.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  auto decoded = decoded_size(static_cast<std::uint64_t>(width), rows, stride);
  if (!decoded) return bmp_error(decoded.error());

  // The masks of a 40-byte header with bitfields, then the colour table.
  std::size_t table_at = kBmpFileHeader + info_size;
  // With the 40-byte header the three 4-byte masks follow it and push the table to 14 + 40 + 12 =
  // 66; the longer headers contain the masks themselves.
  if (compression == kBiBitfields && info_size == 40) table_at += 12;
  std::uint64_t entries = 0;
  if (bits <= 8) {
    const std::uint64_t most = std::uint64_t{1} << bits;
    if (colours_used > most) {
      const std::string colours = std::to_string(colours_used), bits_text = std::to_string(bits);
      return bmp_error(colours + " colours for " + bits_text + " bits per pixel",
                       "每像素 " + bits_text + " 位却有 " + colours + " 种颜色");
    }
    // A count of 0 stands for the full table, so 8 bits per pixel then means 256 entries.
    entries = colours_used != 0 ? colours_used : most;
  }
  // Entries take 3 bytes after the core header and 4 after the others. For 8 bits with a 40-byte
  // header the table ends at 54 + 256 * 4 = 1078.
  const std::uint64_t table_end = table_at + entries * (info_size == kBmpCoreHeader ? 3 : 4);
  // A gap between table and pixels is allowed, an overlap is not. Requiring the pixels to start
  // inside the file also keeps the subtraction below from wrapping.
  if (table_end > file.size() || pixels_at < table_end || pixels_at >= file.size()) {
    const std::string end = hex_text(table_end), start = hex_text(pixels_at);
    const std::string size = hex_text(file.size());
    return bmp_error(
        "the headers and colour table end at " + end + ", the pixels start at " + start + " of " +
            size + " bytes",
        "文件头和颜色表结束于 " + end + "，像素开始于 " + start + "，文件共 " + size + " 字节");
  }
  // Compressed rows vary in length, so their size has to come from the header, and a 0 there is
  // refused. For other pictures it is computed and image_size is ignored.
  const std::uint64_t stored = rle ? image_size : stride * rows;
  if (stored == 0 || stored > file.size() - pixels_at) {
    const std::string bytes = std::to_string(stored), start = hex_text(pixels_at);
    const std::string size = hex_text(file.size());
    return bmp_error("the pixels need " + bytes + " bytes from " + start + " of " + size,
                     "像素需要从 " + start + " 起的 " + bytes + " 字节，文件共 " + size + " 字节");
  }
  // The height is reported positive for top-down pictures too, so the row order is not passed on.
  return PictureHeader{PictureFormat::kBmp, static_cast<std::uint32_t>(width),
                       static_cast<std::uint32_t>(rows), *decoded};
}

}  // namespace

// Chooses by content alone. The length test comes before the comparison, which reads eight bytes,
// and it gives read_png the start offset it relies on.
Result<PictureHeader> read_picture_header(std::span<const std::uint8_t> file) {
  if (file.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), file.begin())) {
    return read_png(file);
  }
  // Two bytes are enough to choose BMP; a file cut short after them gets read_bmp's error about an
  // incomplete header.
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return read_bmp(file);
  return make_error("the picture is neither a PNG nor a BMP file",
                    "图片既不是 PNG 文件也不是 BMP 文件");
}

}  // namespace kv::runtime
