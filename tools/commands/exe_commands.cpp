// kvtool's exe commands: build the delivered executable from the linked
// container, the program image and the support libraries; inspect one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/hex_text.h"
#include "image/image_reader.h"
#include "inspect/print_tree.h"
#include "launcher/host/container.h"
#include "launcher/host/payload_file.h"
#include "tools/command.h"
#include "tools/file_io.h"
#include "tools/image_print.h"

namespace kv::tool {
namespace {

using image::Node;

// Builds the delivered executable from files on disk and prints what such an executable holds.
// Building reads the inputs into memory and passes their bytes to build_executable; inspecting
// parses the file once and gives the result, with the raw bytes where needed, to one node function
// per part. Those trees are joined under one root and rendered as text or JSON. An unreadable file
// or executable ends the command, while a bad icon group, version block, payload or program image
// becomes an entry in the listing, so the other parts are still shown.
struct BuildArgs {
  std::string image, out;
  std::vector<std::string> inputs;  // the container, then the libraries
};

Status run_build(const BuildArgs& args) {
  // Indexing inputs[0] relies on the verb asking for at least two inputs; run_build itself does
  // not check for an empty list.
  const auto container = read_file(args.inputs[0]);
  if (!container) return container.error();
  const auto image = read_file(args.image);
  if (!image) return image.error();
  std::vector<payload::ArchiveFile> libraries;
  for (std::size_t i = 1; i < args.inputs.size(); ++i) {
    auto data = read_file(args.inputs[i]);
    if (!data) return data.error();
    // Only the base name goes into the payload: lib/a.fne is stored as a.fne, so inputs from
    // different directories can end up with the same name.
    libraries.push_back(
        {std::filesystem::path(args.inputs[i]).filename().string(), std::move(data.value())});
  }
  const auto exe = container::build_executable(*container, *image, libraries);
  // The builder receives bytes and not the container's path, so the path is put in front of its
  // message here.
  if (!exe) return make_error(exe.error().code, args.inputs[0] + ": " + exe.error().message);
  return write_file(args.out, *exe);
}

// Each right has a fixed position, so a missing one leaves its dash: read and execute without
// write gives "r-x".
std::string access_text(std::uint32_t characteristics) {
  std::string a = "---";
  if (characteristics & pe::kSectionRead) a[0] = 'r';
  if (characteristics & pe::kSectionWrite) a[1] = 'w';
  if (characteristics & pe::kSectionExecute) a[2] = 'x';
  return a;
}

Node key_node(const container::ResourceKey& key) {
  return key.named ? Node::utf8(key.name) : Node::num(key.id);
}

const char* type_name(const container::ResourceKey& type) {
  // A named type has no id to look up; key_node already prints its name, so the kind stays blank.
  // A numeric id outside the four cases below is "other".
  if (type.named) return "";
  switch (type.id) {
    case container::kResourceIcon:
      return "icon";
    case container::kResourceIconGroup:
      return "icon group";
    case container::kResourceVersion:
      return "version";
    case container::kResourceManifest:
      return "manifest";
  }
  return "other";
}

std::string version_text(std::uint32_t ms, std::uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

Node headers_node(const pe::Headers& h) {
  Node n;
  n.add("machine", Node::hex(h.machine));
  n.add("subsystem", Node::num(h.subsystem));
  n.add("subsystem version",
        Node::str(std::to_string(h.subsystem_major) + "." + std::to_string(h.subsystem_minor)));
  n.add("image version",
        Node::str(std::to_string(h.image_major) + "." + std::to_string(h.image_minor)));
  n.add("image base", Node::hex(h.image_base));
  n.add("entry", Node::hex(h.entry));
  n.add("timestamp", Node::hex(h.timestamp));
  n.add("DLL characteristics", Node::hex(h.dll_characteristics));
  return n;
}

Node sections_node(const container::Executable& exe) {
  Node list = Node::array();
  for (std::size_t i = 0; i < exe.sections.size(); ++i) {
    const auto& s = exe.sections[i];
    // add returns a reference to the stored child, so filling n fills the entry in the list.
    Node& n = list.add(Node::object());
    n.add("name", Node::str(std::string(s.name_view())));
    n.add("access", Node::str(access_text(s.characteristics)));
    n.add("characteristics", Node::hex(s.characteristics));
    n.add("RVA", Node::hex(s.virtual_address));
    n.add("size in memory", Node::hex(s.virtual_size));
    n.add("file offset", Node::hex(s.raw_offset));
    n.add("stored size", Node::hex(s.raw_size));
    // The index is compared with one stored value, so at most one section carries this line.
    if (exe.image_section == i) n.add("holds", Node::str("the program image"));
  }
  return list;
}

Node imports_node(const container::Executable& exe) {
  Node n;
  for (const auto& import : exe.imports) {
    Node& functions = n.add(import.library, Node::array());
    for (const auto& f : import.functions) functions.add(Node::str(f));
  }
  return n;
}

Node version_node(const container::VersionBlock& v) {
  Node n;
  n.add("file version", Node::str(version_text(v.file_version_ms, v.file_version_ls)));
  n.add("product version", Node::str(version_text(v.product_version_ms, v.product_version_ls)));
  n.add("file OS", Node::hex(v.file_os));
  n.add("file type", Node::hex(v.file_type));
  n.add("string table", Node::str(v.table));
  Node& strings = n.add("strings", Node::object());
  for (const auto& s : v.strings) strings.add(s.key, Node::utf8(s.value));
  Node& translations = n.add("translations", Node::array());
  for (auto t : v.translations) {
    Node& pair = translations.add(Node::object());
    // The language is in the low half and the code page in the high half: 0x04B00409 gives
    // language 0x409 and code page 1200.
    pair.add("language", Node::hex(t & 0xFFFF));
    pair.add("code page", Node::num(t >> 16));
  }
  return n;
}

// Each resource with what it holds: an icon group's images, the version
// block's fields, the manifest's text. Data that several entries share is
// decoded and shown once, at the first; the others name that one (by its
// place in the list, from 0).
Node resources_node(const container::Executable& exe, bool json) {
  Node list = Node::array();
  std::map<std::pair<const std::uint8_t*, std::size_t>, std::size_t> shown;
  for (std::size_t i = 0; i < exe.resources.size(); ++i) {
    const auto& r = exe.resources[i];
    Node& n = list.add(Node::object());
    n.add("type", key_node(r.type));
    n.add("kind", Node::str(type_name(r.type)));
    n.add("name", key_node(r.name));
    n.add("language", Node::num(r.language));
    n.add("size", Node::num(r.data.size()));
    const auto [first, added] = shown.emplace(std::pair{r.data.data(), r.data.size()}, i);
    if (!added && !r.data.empty()) {
      n.add("same data as resource", Node::num(first->second));
      continue;
    }
    if (r.type.named) continue;
    if (r.type.id == container::kResourceIconGroup) {
      Node& images = n.add("images", Node::array());
      auto group = container::read_icon_group(r.data);
      if (!group) {
        n.add("error", Node::str(group.error().message));
        continue;
      }
      for (const auto& e : *group) {
        Node& image = images.add(Node::object());
        image.add("icon", Node::num(e.icon_id));
        image.add("size", Node::str(std::to_string(e.width) + "x" + std::to_string(e.height)));
        image.add("bits per pixel", Node::num(e.bit_count));
        image.add("bytes", Node::num(e.size));
      }
    } else if (r.type.id == container::kResourceVersion) {
      auto version = container::read_version_block(r.data);
      if (version)
        n.add("content", version_node(*version));
      else
        n.add("error", Node::str(version.error().message));
    } else if (r.type.id == container::kResourceManifest) {
      std::string text(r.data.begin(), r.data.end());
      n.add("content", json ? Node::utf8(std::move(text)) : Node::raw(std::move(text)));
    }
  }
  return list;
}

Node payload_node(std::span<const std::uint8_t> file, const container::Executable& exe) {
  Node n;
  // The subtraction is unsigned and relies on sections_end being no larger than the file;
  // otherwise it would wrap to a huge count.
  const std::uint64_t appended = file.size() - exe.sections_end;
  // Added before the payload is read, so the count is shown even when there is no readable
  // payload.
  n.add("bytes after the sections", Node::num(appended));
  auto contents = payload::read_payload(file);
  if (!contents) {
    n.add("error", Node::str(contents.error().message));
    return n;
  }
  // read_payload has checked the trailer: its first word is the length.
  ByteReader trailer(file.last(payload::kTrailerSize));
  std::uint32_t length = 0;
  (void)trailer.u32(length);
  // The payload fills the whole tail only if the length plus the trailer equals the appended
  // bytes; one extra byte between the sections and the payload gives "no". Widening length to 64
  // bits keeps the sum from wrapping.
  n.add("starts where the sections end",
        Node::str(appended == std::uint64_t{length} + payload::kTrailerSize ? "yes" : "no"));
  n.add("directory", Node::str(payload::extraction_directory_name(*contents)));
  // The directory above is shown whether it was stored or generated from the identifier; this line
  // tells the two apart.
  n.add("directory name stored", Node::str(contents->directory_name.empty() ? "no" : "yes"));
  n.add("identifier", Node::hex(contents->identifier));
  n.add("key", Node::hex(contents->key));
  n.add("uncompressed size", Node::num(contents->uncompressed_size));
  Node& records = n.add("records", Node::array());
  payload::RecordWalk walk(contents->archive);
  payload::ArchiveRecord record;
  while (walk.next(record)) {
    Node& r = records.add(Node::object());
    r.add("name", Node::str(std::string(record.name)));
    r.add("size", Node::num(record.data.size()));
    if (payload::is_kernel_name(record.name)) r.add("kernel library", Node::str("yes"));
  }
  // next returns false at a malformed record as well as at the end, so the walk has to be asked
  // which it was. Records read before the bad one stay listed.
  if (walk.malformed()) n.add("error", Node::str("a record runs past the end of the archive"));
  return n;
}

// Returns a plain sentence when there is no image to print (no section, only zeros, or a parse
// error), and otherwise the image's own listing, nested in this one.
Node program_image_node(std::span<const std::uint8_t> file, const container::Executable& exe,
                        bool json) {
  const auto data = container::image_section_data(exe, file);
  if (!exe.image_section) return Node::str("no program image section");
  // all_of is also true for an empty range, so a section without data counts as empty. Testing
  // before read_image keeps an unfilled section from being reported as unreadable.
  if (std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; })) {
    return Node::str("empty (zeros)");
  }
  auto image = image::read_image(data);
  if (!image) return Node::str("unreadable: " + image.error().message);
  std::string printed = image::print_image(*image, image_print_options(json));
  // The printed image is placed inside a larger JSON text, so its final newline is dropped. The
  // empty test must come first, because back() on an empty string is undefined.
  if (json && !printed.empty() && printed.back() == '\n') printed.pop_back();
  // The text is already rendered in the chosen format; a string node would quote it a second time.
  return Node::raw(std::move(printed));
}

struct ExeInspectArgs : InspectArgs {
  bool lines = false;
};

// What a shell needs of an executable as plain lines, the fields separated
// by tabs; a line whose part the file lacks is left out:
//   image base BASE
//   image section RVA SIZE_IN_MEMORY
//   payload directory NAME
std::string inspect_lines(std::span<const std::uint8_t> file, const container::Executable& exe) {
  std::string out = "image base\t" + hex_text(exe.headers.image_base) + "\n";
  if (exe.image_section) {
    const auto& s = exe.sections[*exe.image_section];
    out += "image section\t" + hex_text(s.virtual_address) + "\t" + hex_text(s.virtual_size) + "\n";
  }
  if (auto contents = payload::read_payload(file)) {
    out += "payload directory\t" + payload::extraction_directory_name(*contents) + "\n";
  }
  return out;
}

Status run_inspect(const ExeInspectArgs& args) {
  const std::string& path = args.path;
  const bool json = args.json;
  const auto file = read_file(path);
  if (!file) return file.error();
  const auto exe = container::read_executable(*file);
  if (!exe) return make_error(exe.error().code, path + ": " + exe.error().message);
  if (args.lines) return write_listing(inspect_lines(*file, *exe));

  Node root;
  root.add("file size", Node::num(file->size()));
  root.add("headers", headers_node(exe->headers));
  root.add("sections", sections_node(*exe));
  root.add("imports", imports_node(*exe));
  root.add("resources", resources_node(*exe, json));
  root.add("payload", payload_node(*file, *exe));
  root.add("program image", program_image_node(*file, *exe, json));
  const std::string text = image::render(root, json);
  return write_listing(text);
}

}  // namespace

void add_exe_commands(std::vector<Group>& groups) {
  Group& group = groups.emplace_back(Group{"exe", "the delivered executable", {}});
  auto built = std::make_shared<BuildArgs>();
  group.verbs.push_back(
      {"build",
       "writes the delivered executable: CONTAINER (the linked launcher) with IMAGE in its image "
       "section and a payload of the LIBRARY files",
       {{.name = "--image", .help = "the program image", .value = &built->image, .required = true},
        {.name = "-o", .help = "the executable to write", .value = &built->out, .required = true},
        {.name = "CONTAINER_AND_LIBRARIES",
         .help = "the linked container, then the libraries",
         .value = &built->inputs,
         .required = true,
         .least = 2,
         .most = kUnbounded}},
       [built] { return run_build(*built); }});

  auto inspected = std::make_shared<ExeInspectArgs>();
  auto args = inspect_args(*inspected);
  args.push_back({.name = "--lines",
                  .help = "print the image base, the image section and the payload directory as "
                          "lines, their fields separated by tabs",
                  .value = &inspected->lines});
  group.verbs.push_back(
      {"inspect",
       "prints an executable: headers, sections, imports, resources, payload and program image",
       std::move(args), [inspected] { return run_inspect(*inspected); }});
}

}  // namespace kv::tool
