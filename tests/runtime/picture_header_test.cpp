// The picture check the runtime applies before any pixel is decoded: the
// program's own pictures pass, and each damaged or oversized file is
// refused with its own message.
#include "runtime/core/picture_header.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/common/one_language.h"
#include "tests/runtime/picture_files.h"

namespace kv::runtime::testing {
namespace {

// Hands whole files held in memory to read_picture_header and compares what comes back. One table
// lists files that must pass, with their format and size; the other lists files that must be
// refused, with the exact English message. Three accepted files are read from disk by file_at, and
// the others come from the png and bmp builders, some put together chunk by chunk or edited
// afterwards. A path that does not open is recorded as a failure here, and the test goes on with
// an empty file.
Bytes file_at(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes an offset as the messages do, in capitals without leading zeros, for cases whose offset
// depends on how long the zlib stream came out.
std::string hex(std::size_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%zX", v);
  return b;
}

// Works on its own copy, so one good file can be cut at several places.
Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

// The rows of the default shape, 4 x 3 RGB of 8 bits. kIdat is made from them and must stay below,
// as these constants are initialised in the order they stand. Cases also put kIdat behind an IHDR
// of another shape, where the refusal expected is about something else.
const Bytes kRows = png_rows({});
const Bytes kIdat = png_chunk("IDAT", kRows);
const Bytes kIend = png_chunk("IEND", {});
// A whole IHDR chunk: 4 bytes of length, 4 of type, 13 of data and 4 of CRC make 25. After the
// 8-byte signature the next chunk therefore starts at 33, the 0x21 seen in the cases below.
Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth = 8, std::uint8_t colour = 2) {
  return png_chunk("IHDR", ihdr_data(w, h, depth, colour));
}

TEST(PictureHeader, TheProgramsPicturesAndEveryKindOfFileADecoderTakes) {
  struct Case {
    const char* name;
    Bytes file;
    PictureFormat format;
    std::uint32_t width, height;
  };
  // The png shapes are given by position: width, height, depth, colour type, palette entries. Two
  // of them sit exactly on the pixel limit, as 1024 x 1024 and 4096 x 256 are both 1048576, and
  // the second also has the longest side allowed, so a limit that excluded its own value would
  // fail here.
  const Case cases[] = {
      {"display background", file_at(KV_BACKGROUND_PNG), PictureFormat::kPng, 469, 464},
      {"logo BMP", file_at(KV_LOGOS_DIR "/logo-077.bmp"), PictureFormat::kBmp, 93, 70},
      {"logo PNG", file_at(KV_LOGOS_DIR "/logo-027.png"), PictureFormat::kPng, 94, 70},
      {"grey 1 bit", png({7, 5, 1, 0, 0}), PictureFormat::kPng, 7, 5},
      {"grey 16 bits", png({7, 5, 16, 0, 0}), PictureFormat::kPng, 7, 5},
      {"palette 4 bits", png({7, 5, 4, 3, 16}), PictureFormat::kPng, 7, 5},
      {"RGB with a suggested palette", png({7, 5, 8, 2, 256}), PictureFormat::kPng, 7, 5},
      {"grey and alpha", png({7, 5, 8, 4, 0}), PictureFormat::kPng, 7, 5},
      {"RGBA 16 bits", png({7, 5, 16, 6, 0}), PictureFormat::kPng, 7, 5},
      {"largest square", png({1024, 1024, 8, 6, 0}), PictureFormat::kPng, 1024, 1024},
      {"longest side", png({4096, 256, 8, 6, 0}), PictureFormat::kPng, 4096, 256},
      {"BMP 24 bits", bmp({}), PictureFormat::kBmp, 4, 3},
      {"BMP top-down", bmp({.height = -3}), PictureFormat::kBmp, 4, 3},
      {"BMP core header", bmp({.bits = 8, .info_size = 12}), PictureFormat::kBmp, 4, 3},
      {"BMP 16 bits with masks", bmp({.bits = 16, .compression = 3}), PictureFormat::kBmp, 4, 3},
      {"BMP RLE8", bmp({.bits = 8, .compression = 1, .pixel_bytes = 2}), PictureFormat::kBmp, 4, 3},
      {"BMP 108-byte header", bmp({.bits = 32, .info_size = 108}), PictureFormat::kBmp, 4, 3},
  };
  for (const auto& c : cases) {
    auto header = read_picture_header(c.file);
    // Stops the test at the first refused file, because the lines below read the header and a
    // refused file has none.
    ASSERT_TRUE(header.ok()) << c.name << ": " << header.error().message;
    EXPECT_EQ(header->format, c.format) << c.name;
    EXPECT_EQ(header->width, c.width) << c.name;
    EXPECT_EQ(header->height, c.height) << c.name;
    EXPECT_LE(header->decoded_bytes, kMaxPictureDecodedBytes) << c.name;
  }
}

TEST(PictureHeader, DamagedOrOversizedFilesAreRefusedBeforeDecoding) {
  const Bytes good = png({});
  Bytes bad_crc = good;
  // Flips one bit in the last of the four CRC bytes, 0x1D to 0x20, and leaves the data they cover
  // as it was.
  bad_crc[0x20] ^= 1;  // the IHDR's CRC
  Bytes type_digit = good;
  // The type follows the 4-byte length, so this turns IDAT into 1DAT. The chunk's CRC no longer
  // matches either, and the message expected below therefore also fixes the order: the type is
  // checked before the CRC.
  type_digit[0x21 + 4] = '1';
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  // Each file is meant to reach one particular refusal, so the messages also fix the order of the
  // checks. Cutting 12 bytes off the end removes exactly the IEND chunk, which has no data. The
  // 12583936 bytes of the 16-bit RGBA case equal 1024 rows of 1 + 8192 bytes, 8389632, plus 4
  // bytes for each of the 1048576 pixels, 4194304. That picture keeps to the side and pixel
  // limits, so only the byte limit can refuse it.
  const Case cases[] = {
      {"empty", {}, "the picture is neither a PNG nor a BMP file"},
      {"random bytes", {0x13, 0x37, 0xC0, 0xDE, 0x42, 0x00, 0x99},
       "the picture is neither a PNG nor a BMP file"},
      {"PNG cut inside its image data", cut(good, 0x21 + 12),
       "PNG picture: the chunk at 0x21 runs past the end of the file"},
      {"PNG cut before IEND", cut(good, good.size() - 12),
       "PNG picture: the file ends at " + hex(good.size() - 12) + " without an IEND chunk"},
      {"IHDR only", cut(good, 0x21), "PNG picture: the file ends at 0x21 without an IEND chunk"},
      {"0 x 0", png_file(std::vector{ihdr(0, 0), kIdat, kIend}),
       "PNG picture: a picture of 0 x 0 pixels is empty"},
      {"40000 x 1", png({40000, 1, 8, 2, 0}),
       "PNG picture: a picture of 40000 x 1 pixels has a side over 4096"},
      {"11000 x 11000 grey, 1 bit", png({11000, 11000, 1, 0, 0}),
       "PNG picture: a picture of 11000 x 11000 pixels has a side over 4096"},
      {"2000 x 2000", png({2000, 2000, 8, 2, 0}),
       "PNG picture: a picture of 2000 x 2000 pixels has more than 1048576 pixels"},
      {"1024 x 1024 RGBA of 16 bits", png({1024, 1024, 16, 6, 0}),
       "PNG picture: a picture of 1024 x 1024 pixels takes 12583936 bytes decoded, more than "
       "9437184"},
      {"negative height", png_file(std::vector{ihdr(1, 0x80000000u), kIdat, kIend}),
       "PNG picture: IHDR gives 1 x 2147483648"},
      {"IHDR CRC", bad_crc, "PNG picture: chunk IHDR at 0x8 fails its CRC"},
      {"chunk type with a digit", type_digit, "PNG picture: the chunk at 0x21 has no valid type"},
      {"first chunk not IHDR", png_file(std::vector{kIdat, ihdr(4, 3), kIend}),
       "PNG picture: the first chunk is not a 13-byte IHDR"},
      {"RGB of 4 bits", png_file(std::vector{ihdr(4, 3, 4, 2), kIdat, kIend}),
       "PNG picture: colour type 2 with bit depth 4"},
      {"colour type 5", png_file(std::vector{ihdr(4, 3, 8, 5), kIdat, kIend}),
       "PNG picture: colour type 5 with bit depth 8"},
      {"interlace method 2", [] {
         Bytes data = ihdr_data(4, 3, 8, 2);
         // The last IHDR byte is the interlace method. It is changed before png_chunk frames the
         // data, so the CRC matches and the refusal comes from the value itself.
         data[12] = 2;
         return png_file(std::vector{png_chunk("IHDR", data), kIdat, kIend});
       }(),
       "PNG picture: IHDR names an unknown compression, filter or interlace method"},
      {"palette without PLTE", png({4, 3, 8, 3, 0}), "PNG picture: a palette picture without PLTE"},
      {"palette of 300 entries", png({4, 3, 8, 3, 300}),
       "PNG picture: a PLTE of 900 bytes for colour type 3, bit depth 8"},
      {"5 entries for 2 bits", png({4, 3, 2, 3, 5}),
       "PNG picture: a PLTE of 15 bytes for colour type 3, bit depth 2"},
      {"PLTE in a grey picture", png({4, 3, 8, 0, 1}),
       "PNG picture: a PLTE of 3 bytes for colour type 0, bit depth 8"},
      {"PLTE of 4 bytes",
       png_file(std::vector{ihdr(4, 3, 8, 3), png_chunk("PLTE", Bytes(4, 1)), kIdat, kIend}),
       "PNG picture: a PLTE of 4 bytes for colour type 3, bit depth 8"},
      {"PLTE after IDAT",
       png_file(std::vector{ihdr(4, 3, 8, 3), kIdat, png_chunk("PLTE", Bytes(3, 1)), kIend}),
       "PNG picture: a PLTE at " + hex(0x21 + kIdat.size()) + " out of place"},
      {"no IDAT", png_file(std::vector{ihdr(4, 3), kIend}), "PNG picture: no IDAT chunk"},
      {"IDAT of random bytes",
       png_file(std::vector{ihdr(4, 3), png_chunk("IDAT", Bytes{0x13, 0x37, 0x42}), kIend}),
       "PNG picture: the image data does not start with a zlib header"},
      {"two IDAT runs",
       png_file(std::vector{ihdr(4, 3), kIdat, png_chunk("tEXt", Bytes{'a', 0, 'b'}), kIdat, kIend}),
       "PNG picture: the IDAT chunks are not one run"},
      {"BMP 100000 x 100000", bmp({.width = 100000, .height = 100000, .pixel_bytes = 0}),
       "BMP picture: a picture of 100000 x 100000 pixels has a side over 4096"},
      {"BMP height INT32_MIN", bmp({.width = 1, .height = INT32_MIN, .pixel_bytes = 0}),
       "BMP picture: a picture of 1 x 2147483648 pixels has a side over 4096"},
      {"BMP RLE8 top-down", bmp({.height = -3, .bits = 8, .compression = 1, .pixel_bytes = 2}),
       "BMP picture: a size of 4 x -3"},
      {"BMP width 0", bmp({.width = 0}), "BMP picture: a size of 0 x 3"},
      {"BMP rows cut short", bmp({.pixel_bytes = 20}),
       "BMP picture: the pixels need 36 bytes from 0x36 of 0x4A"},
      {"BMP 300 colours of 8 bits", bmp({.bits = 8, .colours_used = 300}),
       "BMP picture: 300 colours for 8 bits per pixel"},
      {"BMP 7 bits", bmp({.bits = 7}), "BMP picture: 1 planes of 7 bits with compression 0"},
      {"BMP of JPEG data", bmp({.compression = 4}),
       "BMP picture: 1 planes of 24 bits with compression 4"},
      {"BMP 20-byte information header", bmp({.info_size = 20}),
       "BMP picture: an information header of 20 bytes"},
      {"BMP file header only", cut(bmp({}), 14), "BMP picture: the file header is incomplete"},
      {"BMP pixels inside the colour table", [] {
         Bytes b = bmp({.bits = 8});
         b[10] = 0x36;  // the pixels' offset, before the 1024-byte colour table ends
         // The offset is little-endian and was 0x0436, that is 14 + 40 + 1024. The low byte is
         // 0x36 already; clearing this one moves the offset to 0x0036, right behind the 40-byte
         // header.
         b[11] = 0;
         return b;
       }(),
       "BMP picture: the headers and colour table end at 0x436, the pixels start at 0x36 of 0x442 "
       "bytes"},
  };
  for (const auto& c : cases) {
    auto header = read_picture_header(c.file);
    ASSERT_FALSE(header.ok()) << c.name;
    // The whole text is compared, so rewording a message or changing a limit it quotes means
    // changing the table too.
    EXPECT_EQ(header.error().message, c.message) << c.name;
    // The box names the kind of file the English names, and nothing in English.
    const std::string& zh = header.error().message_zh;
    // Compares two yes-or-no answers, so a file that is neither PNG nor BMP passes when both
    // languages leave the prefix out.
    EXPECT_EQ(zh.starts_with("PNG 图片："), c.message.starts_with("PNG picture: "))
        << c.name << ": " << zh;
    EXPECT_EQ(zh.starts_with("BMP 图片："), c.message.starts_with("BMP picture: "))
        << c.name << ": " << zh;
    EXPECT_TRUE(kv::test::is_one_language(header.error())) << c.name;
  }
}

}  // namespace
}  // namespace kv::runtime::testing
