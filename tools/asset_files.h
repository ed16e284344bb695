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

// Writes generated files below `dir` (made when it is missing), each as
// write_replacing does: never through a link planted in the folder.
inline Status write_generated(const std::string& dir,
                              const std::vector<art::GeneratedFile>& files) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec)
    return make_error(ErrorCode::kIo,
                      "cannot make the folder " + printable(dir) + ": " + ec.message());
  for (const auto& file : files) {
    if (auto st = write_replacing(dir, file.path, file.bytes); !st) return st;
  }
  return Ok{};
}

}  // namespace kv::tool
