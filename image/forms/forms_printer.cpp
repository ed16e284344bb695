// The form section listing: text through the escaping below, JSON through
// the inspectors' one JSON writer.
#include "image/forms/forms_printer.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/hex_text.h"
#include "base/json_text.h"
#include "image/forms/forms_gbk.h"

namespace kv::forms {

namespace {

// What a listing shows of a property block.
struct BlockView {
  // Each pointer refers into the block given to view_of and is valid only while that block lives.
  // Null means the block type has no such field. A field that is present but empty still has a
  // pointer, so an empty caption is listed as "".
  const Text* caption = nullptr;
  const std::vector<Text>* items = nullptr;
  const Font* font = nullptr;
  const Bytes* picture = nullptr;
};

// Keeps the address of what it finds and copies nothing, so the block passed in must outlive the
// view. Both listings go through here, which is why they agree on what a block has to show.
BlockView view_of(const PropertyBlock& block) {
  BlockView v;
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        // The test is made at compile time for each block type, by member name. A block type that
        // gains a caption, items or font member is listed without a change here, provided the
        // member has the type the view points to.
        if constexpr (requires { b.caption; }) v.caption = &b.caption;
        if constexpr (requires { b.items; }) v.items = &b.items;
        if constexpr (requires { b.font; }) v.font = &b.font;
        // The picture is chosen by block type and not by member name, so a picture member in
        // another block type stays out of the listing until this test admits it.
        if constexpr (std::is_same_v<B, WindowBlock>) v.picture = &b.picture;
      },
      block);
  return v;
}

std::string quoted_text(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // Plain char may be signed. Bytes from 0x80 up would then be negative, pass the test for
    // control bytes below and break every multi-byte UTF-8 character.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {  // no control byte reaches a terminal
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04X", u);
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The conversion has to come before the escaping: the second byte of a GBK character can be 0x5C,
// the code of the backslash, and escaping the raw bytes would split such a character.
std::string text(const Text& gbk) { return quoted_text(gbk_to_utf8(gbk)); }

void text_font(const Font& f, std::ostream& out) {
  if (!f) {
    out << "default";
    return;
  }
  // An 8-bit integer would be streamed as a character; the conversion to unsigned makes the
  // listing show a number.
  out << text(f->face()) << " height " << f->height << " weight " << f->weight
      << (f->italic != 0 ? " italic" : "") << " charset " << unsigned{f->char_set};
}

void text_unit(std::size_t index, const Unit& u, std::ostream& out) {
  const auto& g = u.geometry;
  out << "  " << index << " " << kind_name(u.type) << " " << text(u.name) << " " << hex8_text(u.id)
      << "  " << g.left << "," << g.top << " " << g.width << "x" << g.height << "  flags "
      << u.flags << "  cursor " << u.cursor;
  for (const auto& e : u.events) out << "  event " << e.event << " -> " << hex8_text(e.handler);
  out << "\n";
  const BlockView v = view_of(u.block);
  if (v.caption) out << "      caption " << text(*v.caption) << "\n";
  if (v.font) {
    out << "      font ";
    text_font(*v.font, out);
    out << "\n";
  }
  if (v.picture) out << "      picture " << v.picture->size() << " bytes\n";
  if (v.items) {
    out << "      items " << v.items->size() << ":";
    for (const auto& i : *v.items) out << " " << text(i);
    out << "\n";
  }
}

Json json_font(const Font& f) {
  // A unit whose block has a font field left at the default gets "font": null, while a unit whose
  // block has no font field gets no "font" key at all.
  if (!f) return nullptr;
  return {{"face", gbk_to_utf8(f->face())},
          {"height", f->height},
          {"weight", f->weight},
          {"italic", f->italic != 0},
          {"char_set", unsigned{f->char_set}},
          {"pitch_and_family", unsigned{f->pitch_and_family}}};
}

Json json_unit(const Unit& u) {
  const auto& g = u.geometry;
  Json unit = {{"kind", kind_name(u.type)},
               {"type", hex8_text(u.type)},
               {"name", gbk_to_utf8(u.name)},
               {"id", hex8_text(u.id)},
               {"left", g.left},
               {"top", g.top},
               {"width", g.width},
               {"height", g.height},
               {"flags", u.flags},
               {"cursor", u.cursor}};
  Json& events = unit["events"] = Json::array();
  for (const auto& e : u.events)
    events.push_back({{"event", e.event}, {"handler", hex8_text(e.handler)}});
  const BlockView v = view_of(u.block);
  if (v.caption) unit["caption"] = gbk_to_utf8(*v.caption);
  if (v.font) unit["font"] = json_font(*v.font);
  if (v.picture) unit["picture_bytes"] = v.picture->size();
  if (v.items) {
    Json& items = unit["items"] = Json::array();
    for (const auto& i : *v.items) items.push_back(gbk_to_utf8(i));
  }
  return unit;
}

Json json_section(const FormSection& section) {
  Json forms = Json::array();
  for (const Form& f : section.forms) {
    Json form = {{"id", hex8_text(f.id)},
                 {"directory_word", hex8_text(f.directory_word)},
                 {"word_a", hex8_text(f.word_a)},
                 {"word_b", hex8_text(f.word_b)}};
    Json& units = form["units"] = Json::array();
    for (const Unit& u : f.units) units.push_back(json_unit(u));
    forms.push_back(std::move(form));
  }
  return {{"forms", std::move(forms)}};
}

}  // namespace

void describe(const FormSection& section, std::ostream& out, bool json) {
  if (json) {
    out << json_text(json_section(section)) << "\n";
    return;
  }
  for (const Form& f : section.forms) {
    out << "form " << hex8_text(f.id) << "  directory word " << hex8_text(f.directory_word)
        << "  A " << hex8_text(f.word_a) << "  B " << hex8_text(f.word_b) << "  " << f.units.size()
        << " units\n";
    for (std::size_t i = 0; i < f.units.size(); ++i) text_unit(i, f.units[i], out);
  }
}

}  // namespace kv::forms
