// Image printer. The facts are gathered once into a print tree, which is
// then rendered either as indented text or as JSON.
#include "inspect/image_printer.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "image/abi.h"
#include "base/bytes.h"
#include "base/hex_text.h"
#include "inspect/print_tree.h"
#include "base/printable.h"

namespace kv::image {
namespace {

const char* sort_name(std::uint32_t id) {
  switch (abi::identifier_sort(id)) {
    case abi::IdentifierSort::kForm:
      return "form";
    case abi::IdentifierSort::kControl:
      return "control";
    case abi::IdentifierSort::kWindowUnit:
      return "window unit";
    case abi::IdentifierSort::kRoutine:
      return "routine";
  }
  return "other";
}

std::uint32_t code_word(const Section& code, std::uint32_t site) {
  ByteReader r(code.data);
  std::uint32_t v = 0;
  return r.seek(site) && r.u32(v) ? v : 0;  // the reader has checked every site
}

Node header_node(const ReadImage& in) {
  Node h;
  bool zero = true;
  for (auto b : in.image.prefix) zero = zero && b == 0;
  h.add("leading bytes", Node::str(zero ? "36 zero bytes" : "36 bytes, not all zero"));
  auto& words = h.add("runtime words", Node::array());
  for (auto w : in.image.runtime_words) words.add(Node::hex(w));
  h.add("DLL functions", Node::num(in.image.dll_functions.size()));
  h.add("section chain",
        Node::hex(in.layout.sections.empty() ? kNone : in.layout.sections[0].header_offset));
  auto& roles = h.add("role offsets", Node::object());
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    roles.add(std::string(kRoleNames[i]) + (i + 1 == kRoleNames.size() ? " (again)" : ""),
              Node::hex(in.layout.role_offsets[i]));
  }
  h.add("image end", Node::hex(in.layout.end));
  return h;
}

Node sections_node(const ReadImage& in, const PrintOptions& options) {
  Node list = Node::array();
  for (std::size_t k = 0; k < in.image.sections.size(); ++k) {
    const Section& s = in.image.sections[k];
    Node& n = list.add(Node::object());
    n.add("name", Node::str(s.name));
    n.add("header", Node::hex(in.layout.sections[k].header_offset));
    n.add("flags", Node::hex(s.flags));
    n.add("size in memory", Node::hex(s.memory_size));
    n.add("stored size", Node::hex(s.data.size()));
    const std::uint32_t data = in.layout.sections[k].data_offset;
    n.add("data", data == kNone ? Node::str("none") : Node::hex(data));
    n.add("relocations", Node::num(s.relocations.size()));
    if (!s.relocations.empty()) {
      std::uint64_t by_kind[kRelocationKindCount] = {};
      for (const auto& r : s.relocations) ++by_kind[static_cast<std::uint32_t>(r.kind)];
      static const char* const kKindNames[kRelocationKindCount] = {
          "kind 0 (service table)", "kind 1 (const)", "kind 2 (var)", "kind 3 (code)"};
      auto& kinds = n.add("relocations by kind", Node::object());
      for (std::uint32_t i = 0; i < kRelocationKindCount; ++i) {
        kinds.add(kKindNames[i], Node::num(by_kind[i]));
      }
    }
    if (auto it = options.describers.find(s.name); it != options.describers.end()) {
      n.add("content", it->second(s));
    }
  }
  return list;
}

Node sites_node(const ReadImage& in) {
  const Section* code = in.image.find(kCodeName);
  Node groups;
  for (std::size_t g = 0; g < kSiteGroupCount; ++g) {
    const auto& sites = in.sites.groups[g];
    Node& n = groups.add("group " + std::to_string(g + 1), Node::object());
    n.add("count", Node::num(sites.size()));
    if (g + 1 == static_cast<std::size_t>(SiteGroup::kIdentifier)) {
      std::vector<std::pair<std::string, std::uint64_t>> sorts;
      for (std::uint32_t site : sites) {
        const std::string name = sort_name(code_word(*code, site));
        auto it = sorts.begin();
        while (it != sorts.end() && it->first != name) ++it;
        if (it == sorts.end())
          sorts.emplace_back(name, 1);
        else
          ++it->second;
      }
      auto& by_sort = n.add("by sort", Node::object());
      for (const auto& [name, count] : sorts) by_sort.add(name, Node::num(count));
    } else if (!sites.empty()) {
      auto& values = n.add("values", Node::array());
      for (std::uint32_t site : sites) values.add(Node::hex(code_word(*code, site)));
    }
  }
  return groups;
}

// The table names its texts by const offset; each text is shown once, in
// "DLL function names", however many entries name it.
Node dll_functions_node(const ReadImage& in) {
  Node dll = Node::array();
  for (std::size_t i = 0; i < in.image.dll_functions.size(); ++i) {
    const auto& f = in.image.dll_functions[i];
    Node& n = dll.add(Node::object());
    n.add("index", Node::num(i));
    n.add("library", Node::hex(f.library_name));
    n.add("function", Node::hex(f.function_name));
  }
  return dll;
}

// Each text is shown once. An offset into the middle of a text shown
// already (the same NUL ends both) refers to it instead of repeating it.
Node dll_names_node(const ReadImage& in) {
  const std::vector<std::uint32_t> offsets = dll_name_offsets(in.image);
  const std::vector<std::size_t> lengths = const_text_lengths(in.image, offsets);
  const Section* constants = in.image.find(kConstName);
  Node names;
  std::size_t shown = 0;  // index of the last offset whose text was shown
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    // The reader has refused offsets without a text.
    if (lengths[k] == kNoText || !constants) continue;
    const std::size_t end = offsets[k] + lengths[k];
    if (k > 0 && offsets[shown] + lengths[shown] == end) {
      Node& part = names.add(hex_text(offsets[k]), Node::object());
      part.add("within", Node::hex(offsets[shown]));
      part.add("from byte", Node::num(offsets[k] - offsets[shown]));
      continue;
    }
    const auto* start = reinterpret_cast<const char*>(constants->data.data()) + offsets[k];
    names.add(hex_text(offsets[k]), Node::str(std::string(start, lengths[k])));
    shown = k;
  }
  return names;
}

}  // namespace

std::string print_image(const ReadImage& in, const PrintOptions& options) {
  Node root;
  root.add("header", header_node(in));
  auto& libs = root.add("library references", Node::array());
  for (std::size_t i = 0; i < in.image.libraries.size(); ++i) {
    const auto& lib = in.image.libraries[i];
    Node& n = libs.add(Node::object());
    n.add("number", Node::num(i + 1));
    n.add("name", Node::str(lib.name));
    n.add("identifier", Node::str(lib.identifier));
    n.add("version", Node::str(std::to_string(lib.major) + "." + std::to_string(lib.minor)));
    n.add("description", Node::str(lib.description));
  }
  root.add("sections", sections_node(in, options));
  root.add("identifier sites", sites_node(in));
  root.add("DLL functions", dll_functions_node(in));
  root.add("DLL function names", dll_names_node(in));
  auto& entry = root.add("entry", Node::object());
  entry.add("image offset", Node::hex(in.layout.entry_offset));
  entry.add("code offset", Node::hex(in.image.entry));

  return render(root, options.json);
}

}  // namespace kv::image
