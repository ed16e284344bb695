// kvtool's asset commands: drawing the pictures, and writing and reading the
// const section's data (the constant pool with the logo pictures).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/constants.h"
#include "assets/generator/generator.h"
#include "image/image_reader.h"
#include "tools/asset_files.h"
#include "tools/command.h"
#include "tools/file_io.h"

namespace kv::tool {
namespace {

Status assets_generate(const std::vector<std::string>& dirs) {
  auto files = art::generate_assets();
  if (!files) return files.error();
  if (auto st = write_generated(dirs[0], *files); !st) return st;
  if (dirs.size() == 2) {
    auto sheets = art::generate_sheets();
    if (!sheets) return sheets.error();
    if (auto st = write_generated(dirs[1], *sheets); !st) return st;
  }
  return Ok{};
}

Status const_write(const AssetsAndOutput& args) {
  const std::string& out = args.output;
  auto pictures = read_logo_pictures(args.assets);
  if (!pictures) return pictures.error();
  auto pool = constants::build_pool(*pictures);
  if (!pool) return pool.error();
  return write_generated(
      std::filesystem::path(out).parent_path().string(),
      {{std::filesystem::path(out).filename().string(), std::move(pool.value())}});
}

Status const_pictures(const std::string& path, const std::string& dir) {
  auto file = read_file(path);
  if (!file) return file.error();
  // A program image gives its const section's data; any other file is taken
  // as that data itself.
  std::span<const std::uint8_t> pool = *file;
  auto image = image::read_image(*file);
  if (image) {
    const image::Section* section = image->image.find(image::kConstName);
    if (!section) return make_error(path + ": the image has no const section");
    pool = section->data;
  }
  auto pictures = constants::pool_pictures(pool);
  if (!pictures) return pictures.error();
  std::vector<art::GeneratedFile> files;
  for (std::size_t i = 0; i < pictures->size(); ++i) {
    const auto& bytes = (*pictures)[i];
    files.push_back({art::logo_file(static_cast<int>(i) + 1), {bytes.begin(), bytes.end()}});
  }
  if (auto st = write_generated(dir, files); !st) return st;
  std::printf("%zu pictures written to %s\n", files.size(), dir.c_str());
  return Ok{};
}

}  // namespace

void add_asset_commands(std::vector<Group>& groups) {
  Group assets{"assets", "the generated pictures", {}};
  auto dirs = std::make_shared<std::vector<std::string>>();
  assets.verbs.push_back({"generate",
                          "draws the background, the logos and the icon into DIR (and contact "
                          "sheets into DOCS_DIR)",
                          {{.name = "DIRS",
                            .help = "the assets folder, then the docs folder",
                            .value = dirs.get(),
                            .required = true,
                            .least = 1,
                            .most = 2}},
                          [dirs] { return assets_generate(*dirs); }});

  Group constants{"const", "the const section's data", {}};
  auto written = std::make_shared<AssetsAndOutput>();
  constants.verbs.push_back({"write", "writes the const section's data (the constant pool)",
                             assets_and_output_args(*written),
                             [written] { return const_write(*written); }});

  auto extracted = std::make_shared<std::pair<std::string, std::string>>();
  constants.verbs.push_back(
      {"pictures",
       "extracts the pool's logo pictures from a program image or a const section into DIR",
       {{.name = "IMAGE_OR_CONST_SECTION",
         .help = "a program image or a const section",
         .value = &extracted->first,
         .required = true},
        {.name = "DIR",
         .help = "the folder to write the pictures into",
         .value = &extracted->second,
         .required = true}},
       [extracted] { return const_pictures(extracted->first, extracted->second); }});
  groups.push_back(std::move(assets));
  groups.push_back(std::move(constants));
}

}  // namespace kv::tool
