// The committed pictures as kvtool's commands read them from an assets
// folder: the 120 logo files in pool order and the display background.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/constants.h"
#include "assets/generator/generator.h"
#include "tools/file_io.h"

namespace kv::tool {

// "[--assets DIR] -o OUT": the assets folder (default "assets") and the
// output path; nullopt for anything else or a missing output.
struct AssetsAndOutput {
  std::string assets = "assets";
  std::string output;
};
inline std::optional<AssetsAndOutput> parse_assets_and_output(std::span<char* const> args) {
  AssetsAndOutput a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if ((arg == "--assets" || arg == "-o") && i + 1 < args.size()) {
      (arg == "-o" ? a.output : a.assets) = args[++i];
    } else {
      return std::nullopt;
    }
  }
  if (a.output.empty()) return std::nullopt;
  return a;
}

inline Result<std::vector<std::vector<std::uint8_t>>> read_logo_pictures(
    const std::string& assets) {
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int picture = 1; picture <= constants::kPictureCount; ++picture) {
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
