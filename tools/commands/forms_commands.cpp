// kvtool's forms commands: write the form section's data from the window
// tables, and list a form section.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/forms_printer.h"
#include "app/forms_reader.h"
#include "app/forms_writer.h"
#include "app/handlers.h"
#include "app/window_tables.h"
#include "tools/command.h"
#include "tools/file_io.h"

namespace kv::tool {

namespace {

struct WriteArgs {
  std::string background, output;
};

Status write_section(const WriteArgs& args) {
  auto png = read_file(args.background);
  if (!png) return png.error();
  auto handlers = handlers::event_handlers();
  if (!handlers) return handlers.error();
  auto section = forms::build_form_section(*png, *handlers);
  if (!section) return section.error();
  auto bytes = forms::write_form_section(*section);
  if (!bytes) return bytes.error();
  return write_file(args.output, *bytes);
}

Status inspect(const InspectArgs& args) {
  const auto data = read_file(args.path);
  if (!data) return data.error();
  auto section = forms::read_form_section(*data);
  if (!section) return make_error(section.error().code, args.path + ": " + section.error().message);
  std::ostringstream listing;
  forms::describe(*section, listing, args.json);
  return write_listing(listing.str());
}

}  // namespace

void add_forms_commands(CLI::App& kvtool, std::vector<Verb>& verbs) {
  CLI::App& group = command_group(kvtool, "forms", "the form section's data");
  auto written = std::make_shared<WriteArgs>();
  CLI::App* v = group.add_subcommand(
      "write",
      "write the form section's data (editor and display window) with PNG as the display background");
  v->add_option("--background", written->background, "the display background picture (PNG)")
      ->required();
  v->add_option("-o", written->output, "the file to write")->required();
  verbs.push_back({v, "forms", [written] { return write_section(*written); }});

  auto inspected = std::make_shared<InspectArgs>();
  v = group.add_subcommand("inspect", "list the forms and units of a form section's data");
  add_inspect_args(*v, *inspected);
  verbs.push_back({v, "forms", [inspected] { return inspect(*inspected); }});
}

}  // namespace kv::tool
