// Draws every picture of the product and writes the files: background,
// logos, icon and, on request, the contact sheets.
#include "assets/generator/generator.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/constants.h"
#include "app/logo_table.h"
#include "assets/generator/background.h"
#include "assets/generator/bmp_writer.h"
#include "assets/generator/icon.h"
#include "assets/generator/logos.h"
#include "assets/generator/png_writer.h"
#include "assets/generator/sheets.h"

namespace kv::art {

std::string logo_file(int picture) {
  const auto* owner = constants::picture_owner(picture);
  const int key = owner != nullptr ? owner->logo_index : 0;
  char name[32];
  const auto& shape = constants::picture_shape(constants::picture_kind(picture));
  std::snprintf(name, sizeof name, "logos/logo-%03d.%s", key, shape.extension.data());
  return name;
}

Result<std::vector<GeneratedFile>> generate_assets() {
  auto fonts = load_fonts();
  if (!fonts) return fonts.error();
  std::vector<GeneratedFile> files;

  auto background = encode_png(draw_background(*fonts), PngColour::rgba, kBackgroundFileSize);
  if (!background)
    return make_error(ErrorCode::kInternal,
                      "display-background.png: " + background.error().message);
  files.push_back({"display-background.png", std::move(background.value())});

  for (int picture = 1; picture <= constants::picture_count(); ++picture) {
    const auto kind = constants::picture_kind(picture);
    const Canvas logo = draw_logo(*fonts, picture);
    if (kind == constants::PictureKind::png_94x70) {
      auto png = encode_png(logo, PngColour::rgb, constants::picture_shape(kind).byte_count);
      if (!png)
        return make_error(ErrorCode::kInternal, logo_file(picture) + ": " + png.error().message);
      files.push_back({logo_file(picture), std::move(png.value())});
    } else {
      files.push_back({logo_file(picture), encode_bmp8(logo)});
    }
  }

  auto icon = make_icon();
  if (!icon) return icon.error();
  files.push_back({"app.ico", std::move(icon.value())});
  return files;
}

Result<std::vector<GeneratedFile>> generate_sheets() {
  auto fonts = load_fonts();
  if (!fonts) return fonts.error();
  return contact_sheets(*fonts);
}

// Stops at the first file that fails; files written before it stay on disk.
Status write_files(const std::string& dir, const std::vector<GeneratedFile>& files) {
  namespace fs = std::filesystem;
  for (const auto& file : files) {
    const fs::path path = fs::path(dir) / file.path;
    // Passing ec keeps a folder error from throwing. If the folder is missing afterwards, the open
    // fails and the stream check below reports it.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()),
              static_cast<std::streamsize>(file.bytes.size()));
    // Closing flushes the buffer, so a late write error reaches the stream state before it is
    // tested.
    out.close();
    if (!out) return make_error(ErrorCode::kIo, "cannot write " + path.string());
  }
  return Ok{};
}

}  // namespace kv::art
