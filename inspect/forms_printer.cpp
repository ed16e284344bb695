// The form section listing, built as a tree of facts; the tree's renderers
// write it as text and as JSON and show every text through one escaper.
// Identifiers are texts ("0x52010001") in both, as scripts read them.
#include "inspect/forms_printer.h"

#include <type_traits>
#include <vector>

#include "base/hex_text.h"
#include "image/forms/forms_gbk.h"

namespace kv::forms {

using image::Node;

namespace {

// What a listing shows of a property block.
struct BlockView {
  const Text* caption = nullptr;
  const std::vector<Text>* items = nullptr;
  const Font* font = nullptr;
  const Bytes* picture = nullptr;
};

BlockView view_of(const PropertyBlock& block) {
  BlockView v;
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (requires { b.caption; }) v.caption = &b.caption;
        if constexpr (requires { b.items; }) v.items = &b.items;
        if constexpr (requires { b.font; }) v.font = &b.font;
        if constexpr (std::is_same_v<B, WindowBlock>) v.picture = &b.picture;
      },
      block);
  return v;
}

Node text(const Text& gbk) { return Node::utf8(gbk_to_utf8(gbk)); }
Node hex8(std::uint32_t v) { return Node::str(hex8_text(v)); }

// The default font (an empty font block) is null.
Node font_node(const Font& f) {
  if (!f) return Node::none();
  Node font = Node::object();
  font.add("face", text(f->face()));
  font.add("height", Node::integer(f->height));
  font.add("weight", Node::integer(f->weight));
  font.add("italic", Node::boolean(f->italic != 0));
  font.add("char_set", Node::num(f->char_set));
  font.add("pitch_and_family", Node::num(f->pitch_and_family));
  return font;
}

Node unit_node(const Unit& u) {
  const auto& g = u.geometry;
  Node unit = Node::object();
  unit.add("kind", Node::str(kind_name(u.type)));
  unit.add("type", hex8(u.type));
  unit.add("name", text(u.name));
  unit.add("id", hex8(u.id));
  unit.add("left", Node::integer(g.left));
  unit.add("top", Node::integer(g.top));
  unit.add("width", Node::integer(g.width));
  unit.add("height", Node::integer(g.height));
  unit.add("flags", Node::num(u.flags));
  unit.add("cursor", Node::num(u.cursor));
  Node& events = unit.add("events", Node::array());
  for (const auto& e : u.events) {
    Node& event = events.add(Node::object());
    event.add("event", Node::num(e.event));
    event.add("handler", hex8(e.handler));
  }
  const BlockView v = view_of(u.block);
  if (v.caption) unit.add("caption", text(*v.caption));
  if (v.font) unit.add("font", font_node(*v.font));
  if (v.picture) unit.add("picture_bytes", Node::num(v.picture->size()));
  if (v.items) {
    Node& items = unit.add("items", Node::array());
    for (const auto& i : *v.items) items.add(text(i));
  }
  return unit;
}

}  // namespace

Node forms_tree(const FormSection& section) {
  Node root = Node::object();
  Node& forms = root.add("forms", Node::array());
  for (const Form& f : section.forms) {
    Node& form = forms.add(Node::object());
    form.add("id", hex8(f.id));
    form.add("directory_word", hex8(f.directory_word));
    form.add("word_a", hex8(f.word_a));
    form.add("word_b", hex8(f.word_b));
    Node& units = form.add("units", Node::array());
    for (const Unit& u : f.units) units.add(unit_node(u));
  }
  return root;
}

std::string describe(const FormSection& section, bool json) {
  return image::render(forms_tree(section), json);
}

namespace {

// One text field of a unit line.
std::string line_field(const Text& gbk) {
  const std::string utf8 = gbk_to_utf8(gbk);
  if (utf8.empty()) return "-";
  if (utf8 == "-") return "\\-";
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string unit_lines(const FormSection& section) {
  std::string out;
  for (std::size_t f = 0; f < section.forms.size(); ++f) {
    const auto& units = section.forms[f].units;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const Unit& u = units[i];
      const auto& g = u.geometry;
      const BlockView v = view_of(u.block);
      for (const std::string& field :
           {std::to_string(f), std::to_string(i), hex8_text(u.id), line_field(u.name),
            std::string(kind_name(u.type)), std::to_string(g.left), std::to_string(g.top),
            std::to_string(g.width), std::to_string(g.height),
            v.caption ? line_field(*v.caption) : std::string("-")}) {
        out += field;
        out += '\t';
      }
      out.back() = '\n';
    }
  }
  return out;
}

}  // namespace kv::forms
