// kvtool's asset commands: drawing the pictures, and writing and reading the
// const section's data (the constant pool with the logo pictures).
#include <cstdio>
#include <cstring>
#include <filesystem>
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

int fail(const Error& e) {
  std::fprintf(stderr, "kvtool: %s\n", e.message.c_str());
  return 1;
}

int assets_generate(std::span<char* const> args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: kvtool assets generate DIR [DOCS_DIR]\n");
    return 2;
  }
  auto files = art::generate_assets();
  if (!files) return fail(files.error());
  if (auto st = art::write_files(args[0], *files); !st) return fail(st.error());
  if (args.size() == 2) {
    auto sheets = art::generate_sheets();
    if (!sheets) return fail(sheets.error());
    if (auto st = art::write_files(args[1], *sheets); !st) return fail(st.error());
  }
  return 0;
}

int const_write(std::span<char* const> args) {
  const auto parsed = parse_assets_and_output(args);
  if (!parsed) {
    std::fprintf(stderr, "usage: kvtool const write [--assets DIR] -o OUT\n");
    return 2;
  }
  const std::string& out = parsed->output;
  auto pictures = read_logo_pictures(parsed->assets);
  if (!pictures) return fail(pictures.error());
  auto pool = constants::build_pool(*pictures);
  if (!pool) return fail(pool.error());
  if (auto st = art::write_files(std::filesystem::path(out).parent_path().string(),
                                 {{std::filesystem::path(out).filename().string(), std::move(pool.value())}});
      !st) {
    return fail(st.error());
  }
  return 0;
}

int const_pictures(std::span<char* const> args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: kvtool const pictures IMAGE_OR_CONST_SECTION DIR\n");
    return 2;
  }
  auto file = read_file(args[0]);
  if (!file) return fail(file.error());
  // A program image gives its const section's data; any other file is taken
  // as that data itself.
  std::span<const std::uint8_t> pool = *file;
  auto image = image::read_image(*file);
  if (image) {
    const image::Section* section = image->image.find(image::kConstName);
    if (!section) return fail(make_error(std::string(args[0]) + ": the image has no const section"));
    pool = section->data;
  }
  auto pictures = constants::pool_pictures(pool);
  if (!pictures) return fail(pictures.error());
  std::vector<art::GeneratedFile> files;
  for (std::size_t i = 0; i < pictures->size(); ++i) {
    const auto& bytes = (*pictures)[i];
    files.push_back({art::logo_file(static_cast<int>(i) + 1), {bytes.begin(), bytes.end()}});
  }
  if (auto st = art::write_files(args[1], files); !st) return fail(st.error());
  std::printf("%zu pictures written to %s\n", files.size(), args[1]);
  return 0;
}

constexpr Command kCommands[] = {
    {"assets", "generate", "DIR [DOCS_DIR]",
     "draws the background, the 120 logos and the icon into DIR (and contact sheets into DOCS_DIR)",
     assets_generate},
    {"const", "write", "[--assets DIR] -o OUT", "writes the const section's data (the constant pool)",
     const_write},
    {"const", "pictures", "IMAGE_OR_CONST_SECTION DIR",
     "extracts the pool's 120 logo pictures from a program image or a const section into DIR",
     const_pictures},
};

}  // namespace

std::span<const Command> asset_commands() { return kCommands; }

}  // namespace kv::tool
