// kvtool's forms commands: write the form section's data from the window
// tables, list a form section (as a whole, or its units as plain lines for
// shell scripts), list what the display fill carries from the
// editor's controls to the display's labels, and list the order in which
// Tab visits a form's controls, as the runtime decides it.
#include <memory>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/window_tables.h"
#include "image/forms/forms_gbk.h"
#include "image/forms/forms_reader.h"
#include "image/forms/forms_writer.h"
#include "inspect/forms_printer.h"
#include "inspect/print_tree.h"
#include "runtime/core/form_layout.h"
#include "runtime/core/tab_order.h"
#include "tools/command.h"
#include "tools/file_io.h"

namespace kv::tool {

namespace {

// Writes a form section's data, lists an existing one, and lists which editor controls feed which
// display labels. Writing turns the background picture and the event handlers into a section, then
// into bytes, and opens the output file only after every step has succeeded. Listing a section
// parses the file and collects the description in a string. The transfers listing reads no file;
// it comes straight from the tables in handlers.
struct WriteArgs {
  std::string background, output;
};

Status write_section(const WriteArgs& args) {
  auto png = read_file(args.background);
  if (!png) return png.error();
  auto handlers = handlers::event_handlers();
  if (!handlers) return handlers.error();
  auto section = window_tables::build_form_section(*png, *handlers);
  if (!section) return section.error();
  auto bytes = forms::write_form_section(*section);
  if (!bytes) return bytes.error();
  return write_file(args.output, *bytes);
}

// A form section's data from a file; an error names the file.
Result<forms::FormSection> read_section(const std::string& path) {
  const auto data = read_file(path);
  if (!data) return data.error();
  auto section = forms::read_form_section(*data);
  if (!section) return make_error(section.error().code, path + ": " + section.error().message);
  return section;
}

Status inspect_forms(const InspectArgs& args) {
  auto section = read_section(args.path);
  if (!section) return section.error();
  return write_listing(forms::describe(*section, args.json));
}

struct UnitsArgs {
  bool lines = false;
  std::string path;
};

Status list_units(const UnitsArgs& args) {
  auto section = read_section(args.path);
  if (!section) return section.error();
  return write_listing(forms::unit_lines(*section));
}

struct TransfersArgs {
  bool json = false, lines = false;
};

// The switch has no default, which lets a compiler warn when an enumerator is added without a
// name. The empty string covers a value outside the enumerators.
const char* measurement_name(handlers::Measurement m) {
  switch (m) {
    case handlers::Measurement::kClock:
      return "clock";
    case handlers::Measurement::kSystemWidth:
      return "system_width";
    case handlers::Measurement::kLevel2Size:
      return "level2_size";
  }
  return "";
}

// The same tables as plain lines, one per display label that the fill
// writes, the fields separated by tabs (none empty), for a shell's read:
//   transfer EDITOR_CONTROL DISPLAY_LABEL PROPERTY
//   live EDITOR_CONTROL DISPLAY_LABEL CHECK_BOX MEASUREMENT SUFFIX_LABEL
std::string transfer_lines() {
  std::string out;
  for (const auto& t : handlers::field_transfers()) {
    out += "transfer\t" + std::string(t.source) + "\t" + std::string(t.target) + "\t" +
           (t.property == abi::Property::kText ? "text" : "combo_text") + "\n";
  }
  for (const auto& f : handlers::live_fields()) {
    out += "live\t" + std::string(f.editor_text) + "\t" + std::string(f.target) + "\t" +
           std::string(f.check_box) + "\t" + measurement_name(f.measurement) + "\t" +
           std::string(f.suffix_label) + "\n";
  }
  return out;
}

// The routines' own tables, controls named as the window tables name them:
// what the tests compare on the windows instead of keeping a copy.
Status list_transfers(const TransfersArgs& args) {
  if (args.lines) return write_listing(transfer_lines());
  using image::Node;
  auto name = [](std::string_view s) { return Node::utf8(std::string(s)); };
  Node root;
  Node& transfers = root.add("transfers", Node::array());
  for (const auto& t : handlers::field_transfers()) {
    Node& n = transfers.add(Node::object());
    n.add("source", name(t.source));
    n.add("property", name(t.property == abi::Property::kText ? "text" : "combo_text"));
    n.add("target", name(t.target));
  }
  Node& live = root.add("live_values", Node::array());
  for (const auto& f : handlers::live_fields()) {
    Node& n = live.add(Node::object());
    n.add("check_box", name(f.check_box));
    n.add("measurement", name(measurement_name(f.measurement)));
    n.add("suffix_label", name(f.suffix_label));
    n.add("editor_text", name(f.editor_text));
    n.add("target", name(f.target));
  }
  return write_listing(image::render(root, args.json));
}

// The runtime's own Tab order of each form of a form section: what the
// Wine test presses Tab through, without a copy of the order.
Status list_tab_order(const InspectArgs& args) {
  auto section = read_section(args.path);
  if (!section) return section.error();
  using image::Node;
  Node root;
  Node& all = root.add("forms", Node::array());
  for (const auto& form : section->forms) {
    std::vector<runtime::TabPlace> places;
    std::vector<const forms::Unit*> controls;
    for (const auto& unit : form.units) {
      if (auto settings = runtime::control_settings(unit)) {
        places.push_back(runtime::tab_place(*settings));
        controls.push_back(&unit);
      }
    }
    Node& n = all.add(Node::object());
    n.add("form", Node::hex(form.id));
    Node& order = n.add("tab_order", Node::array());
    for (std::size_t i : runtime::tab_order(places)) {
      order.add(Node::utf8(forms::gbk_to_utf8(controls[i]->name)));
    }
  }
  return write_listing(image::render(root, args.json));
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
                         inspect_args(*inspected),
                         [inspected] { return inspect_forms(*inspected); }});

  auto units = std::make_shared<UnitsArgs>();
  group.verbs.push_back(
      {"units",
       "list every unit of a form section's data as one line: form, index, identifier, name, "
       "kind, left, top, width, height, caption (tab-separated)",
       {{.name = "--lines",
         .help = "print tab-separated lines (the one format of this listing)",
         .value = &units->lines,
         .required = true},
        {.name = "FILE", .help = "the file to inspect", .value = &units->path, .required = true}},
       [units] { return list_units(*units); }});

  auto transfers = std::make_shared<TransfersArgs>();
  group.verbs.push_back(
      {"transfers",
       "list the display fill's field transfers and live values: which editor control fills "
       "which display label",
       {{.name = "--json",
         .help = "print JSON (one line) instead of indented text",
         .value = &transfers->json},
        {.name = "--lines",
         .help = "print one line per display label, its fields separated by tabs",
         .value = &transfers->lines}},
       [transfers] { return list_transfers(*transfers); }});

  auto tab = std::make_shared<InspectArgs>();
  group.verbs.push_back({"tab-order",
                         "list the controls of each form of a form section's data in the order "
                         "Tab visits them, as the runtime decides it",
                         inspect_args(*tab), [tab] { return list_tab_order(*tab); }});
}

}  // namespace kv::tool
