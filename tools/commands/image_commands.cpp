// kvtool's image commands: "image inspect [--json] FILE".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image_printer.h"
#include "image/image_reader.h"
#include "tools/command.h"

namespace kv::tool {
namespace {

// Per-section content describers, by section name (the form data's printer
// belongs here once it exists).
image::PrintOptions print_options(bool json) {
  image::PrintOptions options;
  options.json = json;
  return options;
}

int inspect(std::span<char* const> args) {
  bool json = false;
  const char* path = nullptr;
  for (const char* a : args) {
    if (std::strcmp(a, "--json") == 0) {
      json = true;
    } else if (!path && a[0] != '-') {
      path = a;
    } else {
      std::fprintf(stderr, "kvtool image inspect: unexpected argument '%s'\n", a);
      return 2;
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: kvtool image inspect [--json] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kvtool image inspect: cannot open %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  auto image = image::read_image(bytes);
  if (!image) {
    std::fprintf(stderr, "kvtool image inspect: %s: %s\n", path, image.error().message.c_str());
    return 1;
  }
  const std::string text = image::print_image(*image, print_options(json));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

constexpr Command kImageCommands[] = {
    {"image", "inspect", "[--json] FILE",
     "print a program image: header, libraries, sections, relocations, sites, DLL table, entry",
     inspect},
};

}  // namespace

std::span<const Command> image_commands() { return kImageCommands; }

}  // namespace kv::tool
