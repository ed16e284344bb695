// kvtool's forms commands: write the form section's data from the window
// tables, and list a form section.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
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

int fail(const std::string& message) {
  std::fprintf(stderr, "kvtool forms: %s\n", message.c_str());
  return 1;
}

int write_section(std::span<char* const> args) {
  std::string background, output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if ((a == "--background" || a == "-o") && i + 1 < args.size()) {
      (a == "-o" ? output : background) = args[++i];
    } else {
      return fail("unexpected argument '" + std::string(a) +
                  "' (usage: forms write --background PNG -o OUT)");
    }
  }
  if (background.empty() || output.empty())
    return fail("usage: forms write --background PNG -o OUT");
  auto png = read_file(background);
  if (!png) return fail(png.error().message);
  auto handlers = handlers::event_handlers();
  if (!handlers) return fail(handlers.error().message);
  auto section = forms::build_form_section(*png, *handlers);
  if (!section) return fail(section.error().message);
  auto bytes = forms::write_form_section(*section);
  if (!bytes) return fail(bytes.error().message);
  if (auto written = write_file(output, *bytes); !written) return fail(written.error().message);
  return 0;
}

int inspect(std::span<char* const> args) {
  const InspectArgs parsed = parse_inspect_args(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kvtool forms: %s (usage: forms inspect FILE [--json])\n",
                 parsed.error.c_str());
    return 2;
  }
  const std::string& path = parsed.path;
  const bool json = parsed.json;
  const auto data = read_file(path);
  if (!data) return fail(data.error().message);
  auto section = forms::read_form_section(*data);
  if (!section) return fail(path + ": " + section.error().message);
  forms::describe(*section, std::cout, json);
  return std::cout ? 0 : 1;
}

constexpr Command kCommands[] = {
    {"forms", "write", "--background PNG -o OUT",
     "write the form section's data (editor and display window) with PNG as the display background",
     write_section},
    {"forms", "inspect", "FILE [--json]", "list the forms and units of a form section's data",
     inspect},
};

}  // namespace

std::span<const Command> forms_commands() { return kCommands; }

}  // namespace kv::tool
