// kvtool's image commands: "image inspect [--json] FILE".
#include <cstdio>
#include <cstring>
#include <string>

#include "image/image_reader.h"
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

constexpr Command kImageCommands[] = {
    {"image", "inspect", "[--json] FILE",
     "print a program image: header, libraries, sections, relocations, sites, DLL table, entry",
     inspect},
};

}  // namespace

std::span<const Command> image_commands() { return kImageCommands; }

}  // namespace kv::tool
