// The committed pictures as kvtool's commands read them from an assets
// folder: the logo files in pool order and the display background.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/constants.h"
#include "assets/generator/generator.h"
#include "tools/command.h"
#include "tools/file_io.h"

namespace kv::tool {

// "[--assets DIR] -o OUT": the assets folder (default "assets") and the
// output path.
struct AssetsAndOutput {
  std::string assets = "assets";
  std::string output;
};
inline std::vector<Arg> assets_and_output_args(AssetsAndOutput& a) {
  return {
      {.name = "--assets", .help = "the assets folder", .value = &a.assets, .show_default = true},
      {.name = "-o", .help = "the file to write", .value = &a.output, .required = true}};
}

inline Result<std::vector<std::vector<std::uint8_t>>> read_logo_pictures(
    const std::string& assets) {
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int picture = 1; picture <= constants::picture_count(); ++picture) {
    auto file = read_file((std::filesystem::path(assets) / art::logo_file(picture)).string());
    if (!file) return file.error();
    pictures.push_back(std::move(file.value()));
  }
  return pictures;
}

inline Result<std::vector<std::uint8_t>> read_background(const std::string& assets) {
  return read_file((std::filesystem::path(assets) / "display-background.png").string());
}

}  // namespace kv::tool
