// The form section listing.
#include "app/forms_printer.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/forms_gbk.h"

namespace kv::forms {

namespace {

// What a listing shows of a property block.
struct BlockView {
  // A null pointer means the block's type has no such property, which differs from a property that
  // is present but empty. The pointers refer into the block given to view_of and must not outlive
  // it.
  const Text* caption = nullptr;
  const std::vector<Text>* items = nullptr;
  const Font* font = nullptr;
  const Bytes* picture = nullptr;
};

// The members are probed at compile time for the block type held by the variant. A block type that
// gains a caption, items or font member therefore appears in both listings with no change here,
// provided the member has the type BlockView points to.
BlockView view_of(const PropertyBlock& block) {
  BlockView v;
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (requires { b.caption; }) v.caption = &b.caption;
        if constexpr (requires { b.items; }) v.items = &b.items;
        if constexpr (requires { b.font; }) v.font = &b.font;
        // Chosen by type, not by member name, so a picture is listed for window blocks alone.
        if constexpr (std::is_same_v<B, WindowBlock>) v.picture = &b.picture;
      },
      block);
  return v;
}

// Serves both listings, so the escapes are limited to those JSON accepts. Works byte by byte; the
// bytes of multi-byte UTF-8 characters are 0x80 or above and pass through unchanged.
std::string quoted(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the "below 0x20" test
    // if compared directly.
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

// Conversion has to come before quoting: the second byte of a GBK character can be 0x5C, which
// quoted() would take for a backslash and double.
std::string text(const Text& gbk) { return quoted(gbk_to_utf8(gbk)); }

void text_font(const Font& f, std::ostream& out) {
  if (!f) {
    out << "default";
    return;
  }
  // unsigned{} makes the character set print as a number; a byte-sized type would be streamed as a
  // character.
  out << text(f->face()) << " height " << f->height << " weight " << f->weight
      << (f->italic != 0 ? " italic" : "") << " charset " << unsigned{f->char_set};
}

void json_font(const Font& f, std::ostream& out) {
  if (!f) {
    out << "null";
    return;
  }
  out << "{\"face\":" << text(f->face()) << ",\"height\":" << f->height
      << ",\"weight\":" << f->weight << ",\"italic\":" << (f->italic != 0 ? "true" : "false")
      << ",\"char_set\":" << unsigned{f->char_set}
      << ",\"pitch_and_family\":" << unsigned{f->pitch_and_family} << "}";
}

// The events share the unit's first line; the lines after it depend on which properties view_of
// finds. Of a picture, the byte count is shown, not the contents.
void text_unit(std::size_t index, const Unit& u, std::ostream& out) {
  const auto& g = u.geometry;
  out << "  " << index << " " << kind_name(u.type) << " " << text(u.name) << " " << hex32(u.id)
      << "  " << g.left << "," << g.top << " " << g.width << "x" << g.height << "  flags "
      << u.flags << "  cursor " << u.cursor;
  for (const auto& e : u.events) out << "  event " << e.event << " -> " << hex32(e.handler);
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

// Writes one object with no line break. Identifiers go out as hex strings, while geometry, flags
// and cursor are plain numbers. The events array is present even when empty, but caption, font,
// picture_bytes and items are left out when the block type lacks them.
void json_unit(const Unit& u, std::ostream& out) {
  const auto& g = u.geometry;
  out << "{\"kind\":\"" << kind_name(u.type) << "\",\"type\":\"" << hex32(u.type)
      << "\",\"name\":" << text(u.name) << ",\"id\":\"" << hex32(u.id) << "\",\"left\":" << g.left
      << ",\"top\":" << g.top << ",\"width\":" << g.width << ",\"height\":" << g.height
      << ",\"flags\":" << u.flags << ",\"cursor\":" << u.cursor << ",\"events\":[";
  for (std::size_t i = 0; i < u.events.size(); ++i) {
    out << (i ? "," : "") << "{\"event\":" << u.events[i].event << ",\"handler\":\""
        << hex32(u.events[i].handler) << "\"}";
  }
  out << "]";
  const BlockView v = view_of(u.block);
  if (v.caption) out << ",\"caption\":" << text(*v.caption);
  // A block with a font property that is unset gives "font":null; a block without the property
  // gives no key.
  if (v.font) {
    out << ",\"font\":";
    json_font(*v.font, out);
  }
  if (v.picture) out << ",\"picture_bytes\":" << v.picture->size();
  if (v.items) {
    out << ",\"items\":[";
    for (std::size_t i = 0; i < v.items->size(); ++i) out << (i ? "," : "") << text((*v.items)[i]);
    out << "]";
  }
  out << "}";
}

}  // namespace

// Takes text that is already UTF-8; unlike text(), it does no GBK conversion.
std::string json_quoted(std::string_view utf8) { return quoted(utf8); }

// An empty section prints nothing as text but still gives a complete {"forms":[]} as JSON.
void describe(const FormSection& section, std::ostream& out, bool json) {
  if (json) out << "{\"forms\":[";
  for (std::size_t fi = 0; fi < section.forms.size(); ++fi) {
    const Form& f = section.forms[fi];
    if (json) {
      out << (fi ? "," : "") << "{\"id\":\"" << hex32(f.id) << "\",\"directory_word\":\""
          << hex32(f.directory_word) << "\",\"word_a\":\"" << hex32(f.word_a) << "\",\"word_b\":\""
          << hex32(f.word_b) << "\",\"units\":[";
      // The separator goes before each unit but the first, so no trailing comma is left.
      for (std::size_t i = 0; i < f.units.size(); ++i) {
        out << (i ? "," : "");
        json_unit(f.units[i], out);
      }
      out << "]}";
    } else {
      out << "form " << hex32(f.id) << "  directory word " << hex32(f.directory_word) << "  A "
          << hex32(f.word_a) << "  B " << hex32(f.word_b) << "  " << f.units.size() << " units\n";
      for (std::size_t i = 0; i < f.units.size(); ++i) text_unit(i, f.units[i], out);
    }
  }
  if (json) out << "]}\n";
}

}  // namespace kv::forms
