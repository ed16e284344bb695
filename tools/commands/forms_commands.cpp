// kvtool's forms commands: write the form section's data from the window
// tables, and list a form section.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/window_tables.h"
#include "image/forms/forms_printer.h"
#include "image/forms/forms_reader.h"
#include "image/forms/forms_writer.h"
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

void add_forms_commands(std::vector<Group>& groups) {
  Group& group = groups.emplace_back(Group{"forms", "the form section's data", {}});
  auto written = std::make_shared<WriteArgs>();
  group.verbs.push_back(
      {"write",
       "write the form section's data (editor and display window) with PNG as the display "
       "background",
       {{.name = "--background",
         .help = "the display background picture (PNG)",
         .value = &written->background,
         .required = true},
        {.name = "-o", .help = "the file to write", .value = &written->output, .required = true}},
       [written] { return write_section(*written); }});

  auto inspected = std::make_shared<InspectArgs>();
  group.verbs.push_back({"inspect", "list the forms and units of a form section's data",
                         inspect_args(*inspected), [inspected] { return inspect(*inspected); }});
}

}  // namespace kv::tool
