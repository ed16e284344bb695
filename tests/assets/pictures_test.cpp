// The committed pictures, read by real decoders (libpng and ImageMagick),
// and the background's value boxes under the display window's labels as
// the window tables place them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "app/constants.h"
#include "app/window_tables.h"
#include "assets/generator/generator.h"
#include "base/bytes.h"
#include "tests/common/test_files.h"

namespace kv::window_tables {
// How a failing case shows its label.
void PrintTo(const ValueLabel& label, std::ostream* out) {
  const auto& g = label.geometry;
  *out << "透明标签" << label.number << " at " << g.left << "," << g.top << " " << g.width << "x"
       << g.height;
}
}  // namespace kv::window_tables

namespace kv::art {
namespace {

// The header fields are filled before the pixels are read, and ok turns true only after the whole
// file has been read. A picture of another colour type can therefore be ok with an empty rgba,
// which is why the pixel tests check both.
struct Decoded {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
  std::vector<std::uint8_t> rgba;  // filled for colour type 6
};

// No libpng transformation is requested, so the rows arrive in the file's own format and the
// reported depth and colour type describe the stored data. libpng reports a decoding error by
// jumping back to the setjmp branch, which releases its structures and the file.
Decoded decode_png(const std::string& path) {
  Decoded d;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return d;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    d.ok = false;
    return d;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_get_IHDR(png, info, &d.width, &d.height, &d.bit_depth, &d.colour_type, &d.interlace, nullptr,
               nullptr);
  // For the 469 pixel wide RGBA background this is 469 * 4 = 1876 bytes, which makes a buffer of
  // 1876 * 464 = 870464 bytes.
  const std::size_t stride = png_get_rowbytes(png, info);
  std::vector<std::uint8_t> pixels(stride * d.height);
  std::vector<png_bytep> rows(d.height);
  // Every row points into one buffer with no gap between rows, and BackgroundPixels::at() relies
  // on that when it computes a pixel's index from the width alone.
  for (png_uint_32 y = 0; y < d.height; ++y) rows[y] = pixels.data() + y * stride;
  png_read_image(png, rows.data());
  // Reading on to the end chunk makes damage behind the pixel data count as a failure too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  if (d.colour_type == PNG_COLOR_TYPE_RGBA) d.rgba = std::move(pixels);
  d.ok = true;
  return d;
}

// Chunk types and data lengths in file order.
std::vector<std::pair<std::string, std::uint32_t>> png_chunks(
    const std::vector<std::uint8_t>& file) {
  std::vector<std::pair<std::string, std::uint32_t>> chunks;
  // The first 8 bytes are the PNG signature, which is not a chunk.
  std::size_t pos = 8;
  while (pos + 8 <= file.size()) {
    // PNG stores lengths with the highest byte first, unlike the BMP and ICO fields read through
    // ByteReader below.
    const std::uint32_t len = (std::uint32_t(file[pos]) << 24) | (file[pos + 1] << 16) |
                              (file[pos + 2] << 8) | file[pos + 3];
    chunks.emplace_back(std::string(file.begin() + long(pos + 4), file.begin() + long(pos + 8)),
                        len);
    // The length counts the data alone; 4 bytes each of length, type and checksum come on top.
    // IHDR with 13 data bytes takes 25, so the second chunk starts at 8 + 25 = 33.
    pos += 12 + std::size_t(len);
  }
  return chunks;
}

// The comparison covers order as well as content, so an extra text chunk or image data split over
// two IDAT chunks fails. Only the IDAT length differs between the pictures.
std::vector<std::pair<std::string, std::uint32_t>> expected_chunks(std::uint32_t idat) {
  return {{"IHDR", 13}, {"sRGB", 1}, {"gAMA", 4}, {"pHYs", 9}, {"IDAT", idat}, {"IEND", 0}};
}

// size and idat depend on each other: the signature, six chunk frames and the fixed chunks take 8
// + 6 * 12 + 27 = 107 bytes, so the background has 14269 + 107 = 14376. Change both together.
struct PngCase {
  const char* name;
  std::string file;  // below assets/
  std::size_t size;
  std::uint32_t idat;
  png_uint_32 width, height;
  int colour_type;
};

class PngFiles : public ::testing::TestWithParam<PngCase> {};

// The raw bytes are checked first with EXPECT, so a wrong size or chunk list is still reported
// when decoding fails afterwards.
TEST_P(PngFiles, IsTheStatedPng) {
  const PngCase& c = GetParam();
  const auto path = test::source_path("assets/" + c.file);
  const auto file = test::read_bytes(path);
  EXPECT_EQ(file.size(), c.size);
  EXPECT_EQ(png_chunks(file), expected_chunks(c.idat));
  const Decoded d = decode_png(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  EXPECT_EQ(d.bit_depth, 8);
  EXPECT_EQ(d.colour_type, c.colour_type);
  EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngFiles,
                         ::testing::Values(PngCase{"background", "display-background.png", 14376,
                                                   14269, 469, 464, PNG_COLOR_TYPE_RGBA},
                                           PngCase{"logo26", logo_file(26), 5371, 5264, 94, 70,
                                                   PNG_COLOR_TYPE_RGB}),
                         [](const auto& info) { return std::string(info.param.name); });

// ImageMagick's view of files: "width height format colours" per frame.
// %k counts the distinct colours, so every pixel is decoded.
std::vector<std::string> identify(const std::vector<std::string>& paths) {
  // The doubled backslash leaves a \n for identify itself to expand, which ends the line after
  // each frame. A file holding several images, such as the icon, gives several lines.
  std::string cmd = "identify -format '%w %h %m %k\\n'";
  for (const auto& p : paths) cmd += " '" + p + "'";
  // Error messages join the output, so they upset the line count or the parsed values, and the
  // caller can print them.
  cmd += " 2>&1";
  std::vector<std::string> lines;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
      std::string line(buf);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    pclose(p);
  }
  return lines;
}

TEST(Logos, EveryPictureDecodesToItsKind) {
  std::vector<std::string> paths;
  for (int picture = 1; picture <= constants::picture_count(); ++picture) {
    paths.push_back(test::source_path("assets/" + logo_file(picture)));
  }
  const auto lines = identify(paths);
  ASSERT_EQ(lines.size(), paths.size()) << (lines.empty() ? "identify gave nothing" : lines[0]);
  std::map<constants::PictureKind, int> counts;
  for (int picture = 1; picture <= constants::picture_count(); ++picture) {
    const auto kind = constants::picture_kind(picture);
    ++counts[kind];
    const auto& shape = constants::picture_shape(kind);
    std::istringstream in(lines[std::size_t(picture - 1)]);
    int w = 0, h = 0, colours = 0;
    std::string format;
    in >> w >> h >> format >> colours;
    EXPECT_EQ(w, shape.width) << "picture " << picture;
    EXPECT_EQ(h, shape.height) << "picture " << picture;
    EXPECT_EQ(format, kind == constants::PictureKind::png_94x70 ? "PNG" : "BMP3")
        << "picture " << picture;
    EXPECT_GT(colours, 8) << "picture " << picture << " looks blank";
    EXPECT_EQ(test::read_bytes(paths[std::size_t(picture - 1)]).size(), shape.byte_count)
        << "picture " << picture;
  }
  EXPECT_EQ(counts[constants::PictureKind::bmp_65x81], 54);
  EXPECT_EQ(counts[constants::PictureKind::bmp_93x70], 65);
  EXPECT_EQ(counts[constants::PictureKind::png_94x70], 1);
}

TEST(Logos, BitmapHeadersAreTheStatedForm) {
  for (int picture = 1; picture <= constants::picture_count(); ++picture) {
    const auto kind = constants::picture_kind(picture);
    if (kind == constants::PictureKind::png_94x70) continue;
    const auto& shape = constants::picture_shape(kind);
    const auto file = test::read_bytes(test::source_path("assets/" + logo_file(picture)));
    ByteReader r(file);
    std::uint16_t magic = 0, planes = 0, bpp = 0;
    std::uint32_t size = 0, reserved = 0, offset = 0, info = 0, compression = 0;
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(r.u16(magic) && r.u32(size) && r.u32(reserved) && r.u32(offset) && r.u32(info) &&
                r.i32(w) && r.i32(h) && r.u16(planes) && r.u16(bpp) && r.u32(compression))
        << "picture " << picture;
    EXPECT_EQ(magic, 0x4D42) << "picture " << picture;
    EXPECT_EQ(size, shape.byte_count) << "picture " << picture;
    EXPECT_EQ(offset, 1078u) << "picture " << picture;
    EXPECT_EQ(info, 40u) << "picture " << picture;
    EXPECT_EQ(w, shape.width) << "picture " << picture;
    EXPECT_EQ(h, shape.height) << "picture " << picture;  // positive: bottom-up
    EXPECT_EQ(planes, 1) << "picture " << picture;
    EXPECT_EQ(bpp, 8) << "picture " << picture;
    EXPECT_EQ(compression, 0u) << "picture " << picture;
    EXPECT_EQ(1078u + ((std::uint32_t(w) + 3u) & ~3u) * std::uint32_t(h), size)
        << "picture " << picture;
  }
}

// The sizes come from identify and the storage form from the icon's directory, since the
// directory's one-byte width and height cannot hold 256.
TEST(Icon, FiveImagesLargestAsPng) {
  const auto path = test::source_path("assets/app.ico");
  const auto lines = identify({path});
  const std::vector<std::string> sizes = {"256 256", "128 128", "48 48", "32 32", "16 16"};
  ASSERT_EQ(lines.size(), sizes.size());
  // Only the leading width and height are compared; the format and colour count behind them are
  // ignored.
  for (std::size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, sizes[i].size()), sizes[i]);

  const auto file = test::read_bytes(path);
  ByteReader r(file);
  std::uint16_t reserved = 0, type = 0, count = 0;
  ASSERT_TRUE(r.u16(reserved) && r.u16(type) && r.u16(count));
  EXPECT_EQ(type, 1);
  ASSERT_EQ(count, 5);
  for (int i = 0; i < count; ++i) {
    std::uint8_t w = 0, h = 0, colours = 0, res = 0;
    std::uint16_t planes = 0, bpp = 0;
    std::uint32_t bytes = 0, offset = 0;
    ASSERT_TRUE(r.u8(w) && r.u8(h) && r.u8(colours) && r.u8(res) && r.u16(planes) && r.u16(bpp) &&
                r.u32(bytes) && r.u32(offset));
    EXPECT_EQ(bpp, 32) << "image " << i;
    // Checked before the indexing below, so that a bad offset ends the test and nothing is read
    // past the end of the file.
    ASSERT_LE(std::size_t(offset) + 8, file.size());
    // These are the first two bytes of the PNG signature. Only entry 0, the 256 pixel image, may
    // start with them.
    const bool png = file[offset] == 0x89 && file[offset + 1] == 'P';
    EXPECT_EQ(png, i == 0) << "image " << i;
  }
}

// The display window's value labels, as the window tables place them.
using window_tables::ValueLabel;

// GoogleTest wants unique case names of plain letters and digits, so the label's number stands in
// for its Chinese name.
std::string label_name(const ValueLabel& label) { return "L" + std::to_string(label.number); }

// The picture is decoded once per suite and shared by its cases, which only read it. GoogleTest
// counts the label cases and the plain TEST_F as separate suites, so set-up and tear-down run for
// each.
class BackgroundPixels : public ::testing::TestWithParam<ValueLabel> {
 protected:
  static void SetUpTestSuite() {
    image_ = new Decoded(decode_png(test::source_path("assets/display-background.png")));
  }
  static void TearDownTestSuite() {
    delete image_;
    image_ = nullptr;
  }
  // Packs a pixel with red in the top byte and alpha in the lowest, the layout of the two
  // constants below. Coordinates are not checked, so callers must stay inside the picture. For the
  // 469 pixel wide background, (2, 1) starts at byte (469 + 2) * 4 = 1884.
  static std::uint32_t at(int x, int y) {
    const std::size_t i = (std::size_t(y) * image_->width + std::size_t(x)) * 4;
    const auto& p = image_->rgba;
    return (std::uint32_t(p[i]) << 24) | (p[i + 1] << 16) | (p[i + 2] << 8) | p[i + 3];
  }
  static constexpr std::uint32_t kInterior = 0xFFFFFFFF;  // white, opaque
  static constexpr std::uint32_t kFace = 0xF0F0F0FF;
  static Decoded* image_;
};
Decoded* BackgroundPixels::image_ = nullptr;

// The label's text sits inside the box: the box interior covers the label's
// width and the rows where 13-pixel text lands, and the box's frame (neither
// interior nor page) lies just outside.
TEST_P(BackgroundPixels, BoxLiesUnderLabel) {
  ASSERT_TRUE(image_->ok && !image_->rgba.empty());
  const auto& g = GetParam().geometry;
  const std::string name = label_name(GetParam());
  // x1 and y1 are the last column and row inside the label, not one past it.
  const int x0 = g.left, x1 = g.left + g.width - 1, y0 = g.top, y1 = g.top + g.height - 1;
  const int mid = (y0 + y1) / 2;
  // Low labels get up to 13 rows around the middle: top 100 and height 20 give mid 109 and rows
  // 103 to 115. Labels higher than 24 are checked nearly in full: height 40 gives rows 103 to 137.
  const int band_top = g.height > 24 ? y0 + 3 : std::max(y0 + 1, mid - 6);
  const int band_bottom = g.height > 24 ? y1 - 2 : std::min(y1 - 1, mid + 6);
  for (int y = band_top; y <= band_bottom; ++y) {
    for (int x = x0 + 1; x <= x1 - 1; ++x) {
      ASSERT_EQ(at(x, y), kInterior) << name << " interior at " << x << "," << y;
    }
  }
  auto is_frame = [](std::uint32_t c) { return c != kInterior && c != kFace; };
  // Walks outward from inside the box and judges the first pixel that is not interior. Meeting the
  // page colour first means the box has no frame on that side, and eight interior pixels in a row
  // mean the frame is too far away. The left walk looks at x0 + 1 down to x0 - 6.
  auto frame_within = [&](int x, int y, int dx, int dy) {
    for (int step = 0; step < 8; ++step, x += dx, y += dy) {
      if (at(x, y) != kInterior) return is_frame(at(x, y));
    }
    return false;
  };
  EXPECT_TRUE(frame_within(x0 + 1, mid, -1, 0)) << name << " left frame";
  EXPECT_TRUE(frame_within(x1 - 1, mid, 1, 0)) << name << " right frame";
  EXPECT_TRUE(frame_within((x0 + x1) / 2, band_top, 0, -1)) << name << " top frame";
  EXPECT_TRUE(frame_within((x0 + x1) / 2, band_bottom, 0, 1)) << name << " bottom frame";
}

INSTANTIATE_TEST_SUITE_P(Labels, BackgroundPixels,
                         ::testing::ValuesIn(window_tables::display_value_labels()),
                         [](const auto& info) { return label_name(info.param); });

TEST_F(BackgroundPixels, LogoAreaIsEmptyPage) {
  ASSERT_TRUE(image_->ok && !image_->rgba.empty());
  const auto frame = window_tables::find_control(window_tables::kDisplayForm, "图片框1");
  ASSERT_TRUE(frame.has_value());
  const auto& g = frame->geometry;
  for (int y = g.top; y < g.top + g.height; ++y) {
    for (int x = g.left; x < g.left + g.width; ++x) ASSERT_EQ(at(x, y), kFace) << x << "," << y;
  }
}

}  // namespace
}  // namespace kv::art
