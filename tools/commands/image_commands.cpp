// kvtool's image commands: "image inspect [--json] FILE" and
// "image build [--assets DIR] -o OUT".
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/forms_printer.h"
#include "app/forms_reader.h"
#include "app/program.h"
#include "image/image_printer.h"
#include "image/image_reader.h"
#include "tools/asset_files.h"
#include "tools/command.h"
#include "tools/file_io.h"

namespace kv::tool {
namespace {

// The form section is listed window by window; a section that does not
// read as form data says why instead.
std::string describe_forms(const image::Section& section, bool json) {
  auto forms = forms::read_form_section(section.data);
  if (!forms) {
    const std::string& why = forms.error().message;
    if (!json) return "unreadable form data: " + why + "\n";
    return "{\"error\": " + forms::json_quoted(why) + "}";
  }
  std::ostringstream out;
  forms::describe(*forms, out, json);
  return out.str();
}

image::PrintOptions print_options(bool json) {
  image::PrintOptions options;
  options.json = json;
  options.describers.emplace(image::kFormName, describe_forms);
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
  const std::string text = image::print_image(*image, print_options(json));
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
