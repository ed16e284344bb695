// kvtool's image commands: "image inspect [--json] FILE" and
// "image build [--assets DIR] -o OUT".
#include <cstdio>
#include <memory>
#include <string>

#include "app/program.h"
#include "image/image_reader.h"
#include "tools/asset_files.h"
#include "tools/command.h"
#include "tools/file_io.h"
#include "tools/image_print.h"

namespace kv::tool {
namespace {

// Prints a program image and builds one from the pictures in the assets directory. Printing parses
// the file and renders it as text or JSON, with the path added to a parse error. Building reads
// the logo pictures and the background, passes both to build_program and writes the assembled
// bytes. A failure in reading or building returns before the output file is opened, so an earlier
// output is left as it was.
Status inspect_image(const InspectArgs& args) {
  const auto bytes = read_file(args.path);
  if (!bytes) return bytes.error();
  auto image = image::read_image(*bytes);
  if (!image) return make_error(image.error().code, args.path + ": " + image.error().message);
  const std::string text = image::print_image(*image, image_print_options(args.json));
  return write_listing(text);
}

// The whole program image from the committed pictures.
Status build(const AssetsAndOutput& args) {
  auto pictures = read_logo_pictures(args.assets);
  if (!pictures) return pictures.error();
  auto background = read_background(args.assets);
  if (!background) return background.error();
  auto program = program::build_program(*pictures, *background);
  if (!program) return program.error();
  return write_file(args.output, program->assembled.written.bytes);
}

}  // namespace

void add_image_commands(std::vector<Group>& groups) {
  Group& group = groups.emplace_back(Group{"image", "the program image", {}});
  // Parsing fills this struct through pointers held in the options; the closure's copy of the
  // shared pointer keeps it valid until the verb runs.
  auto built = std::make_shared<AssetsAndOutput>();
  group.verbs.push_back(
      {"build",
       "write the program image: constants, forms, routines, var and identifier-site lists",
       assets_and_output_args(*built), [built] { return build(*built); }});

  auto inspected = std::make_shared<InspectArgs>();
  group.verbs.push_back(
      {"inspect",
       "print a program image: header, libraries, sections, relocations, sites, DLL table, entry",
       inspect_args(*inspected), [inspected] { return inspect_image(*inspected); }});
}

}  // namespace kv::tool
