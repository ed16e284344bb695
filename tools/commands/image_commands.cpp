// kvtool's image commands: "image inspect [--json] FILE" and
// "image build [--assets DIR] -o OUT".
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "app/program.h"
#include "image/image_reader.h"
#include "tools/asset_files.h"
#include "tools/command.h"
#include "tools/file_io.h"
#include "tools/image_print.h"

namespace kv::tool {
namespace {

int inspect(std::span<char* const> args) {
  const InspectArgs parsed = parse_inspect_args(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kvtool image inspect: %s (usage: kvtool image inspect [--json] FILE)\n",
                 parsed.error.c_str());
    return 2;
  }
  const char* path = parsed.path.c_str();
  const bool json = parsed.json;
  const auto bytes = read_file(path);
  if (!bytes) {
    std::fprintf(stderr, "kvtool image inspect: %s\n", bytes.error().message.c_str());
    return 1;
  }
  auto image = image::read_image(*bytes);
  if (!image) {
    std::fprintf(stderr, "kvtool image inspect: %s: %s\n", path, image.error().message.c_str());
    return 1;
  }
  const std::string text = image::print_image(*image, image_print_options(json));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// The whole program image from the committed pictures.
int build(std::span<char* const> args) {
  const auto parsed = parse_assets_and_output(args);
  if (!parsed) {
    std::fprintf(stderr, "usage: kvtool image build [--assets DIR] -o OUT\n");
    return 2;
  }
  auto pictures = read_logo_pictures(parsed->assets);
  auto background = read_background(parsed->assets);
  if (!pictures || !background) {
    const Error& e = pictures ? background.error() : pictures.error();
    std::fprintf(stderr, "kvtool image build: %s\n", e.message.c_str());
    return 1;
  }
  auto program = program::build_program(*pictures, *background);
  if (!program) {
    std::fprintf(stderr, "kvtool image build: %s\n", program.error().message.c_str());
    return 1;
  }
  if (auto written = write_file(parsed->output, program->assembled.written.bytes); !written) {
    std::fprintf(stderr, "kvtool image build: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}

constexpr Command kImageCommands[] = {
    {"image", "build", "[--assets DIR] -o OUT",
     "write the program image: constants, forms, routines, var and identifier-site lists", build},
    {"image", "inspect", "[--json] FILE",
     "print a program image: header, libraries, sections, relocations, sites, DLL table, entry",
     inspect},
};

}  // namespace

std::span<const Command> image_commands() { return kImageCommands; }

}  // namespace kv::tool
