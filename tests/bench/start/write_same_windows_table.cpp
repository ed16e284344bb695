// Writes the table of the start-up anchor (same_windows.c): the editor
// window and its controls as the runtime would build them, read from the
// program image's form data through the runtime's own reader and form
// layout, with every text already in UTF-16. The anchor then creates the
// same windows with no reading, checking or converting of its own.
//
// Usage: write_same_windows_table PROGRAM_IMAGE OUTPUT_HEADER
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/window_tables.h"
#include "image/forms/forms_gbk.h"
#include "image/image_reader.h"
#include "runtime/core/form_layout.h"
#include "runtime/core/program_check.h"

namespace {

using kv::runtime::ControlKind;

// UTF-16 code units of a UTF-8 text that the GBK conversion produced
// (always well formed).
std::u16string utf16_from_utf8(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// A C wide-string literal of a GBK text: printable ASCII as it is, the rest
// as universal character names or escapes.
std::string wide_literal(const std::string& gbk) {
  std::string out = "L\"";
  for (char16_t u : utf16_from_utf8(kv::forms::gbk_to_utf8(gbk))) {
    char buf[12];
    if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\r') {
      out += "\\r";
    } else if (u == '\n') {
      out += "\\n";
    } else if (u >= 0x20 && u < 0x7F) {
      out += static_cast<char>(u);
    } else if (u < 0xA0) {
      std::snprintf(buf, sizeof buf, "\\x%02X\" L\"", unsigned{u});
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", unsigned{u});
      out += buf;
    }
  }
  return out + "\"";
}

const char* kind_constant(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel:
      return "SW_LABEL";
    case ControlKind::kTransparentLabel:
      return "SW_TRANSPARENT_LABEL";
    case ControlKind::kEditBox:
      return "SW_EDIT_BOX";
    case ControlKind::kComboBox:
      return "SW_COMBO_BOX";
    case ControlKind::kCheckBox:
      return "SW_CHECK_BOX";
    case ControlKind::kCheckedListBox:
      return "SW_CHECKED_LIST_BOX";
    case ControlKind::kButton:
      return "SW_BUTTON";
    case ControlKind::kPictureBox:
      return "SW_PICTURE_BOX";
    case ControlKind::kShapeBox:
      return "SW_SHAPE_BOX";
  }
  return "SW_LABEL";
}

std::string geometry(const kv::forms::Geometry& g) {
  std::ostringstream out;
  out << "{" << g.left << ", " << g.top << ", " << g.width << ", " << g.height << "}";
  return out.str();
}

std::string colour(std::uint32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08Xu", c);
  return buf;
}

int fail(const std::string& message) {
  std::cerr << "write_same_windows_table: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: write_same_windows_table PROGRAM_IMAGE OUTPUT_HEADER");
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return fail(std::string("cannot read ") + argv[1]);
  auto read = kv::image::read_image(bytes);
  if (!read) return fail(read.error().message);
  auto section = kv::runtime::read_program_forms(read->image);
  if (!section) return fail(section.error().message);
  const kv::forms::Unit* window_unit = section->window(kv::window_tables::kEditorForm);
  if (!window_unit) return fail("the form data has no editor window");

  std::ostringstream fonts, items, controls;
  std::vector<kv::forms::LogFont> distinct;
  int item_lists = 0;
  for (const kv::forms::Unit& unit : section->units(kv::window_tables::kEditorForm)) {
    if (&unit == window_unit) continue;
    const auto settings = kv::runtime::control_settings(unit);
    if (!settings) continue;
    int font = -1;
    if (settings->font) {
      std::size_t i = 0;
      while (i < distinct.size() && !(distinct[i] == *settings->font)) ++i;
      if (i == distinct.size()) {
        const kv::forms::LogFont& f = *settings->font;
        distinct.push_back(f);
        fonts << "  {" << f.height << ", " << f.width << ", " << f.escapement << ", "
              << f.orientation << ", " << f.weight << ", " << unsigned{f.italic} << ", "
              << unsigned{f.underline} << ", " << unsigned{f.strike_out} << ", "
              << unsigned{f.char_set} << ", " << unsigned{f.out_precision} << ", "
              << unsigned{f.clip_precision} << ", " << unsigned{f.quality} << ", "
              << unsigned{f.pitch_and_family} << ", " << wide_literal(f.face()) << "},\n";
      }
      font = static_cast<int>(i);
    }
    std::string item_list = "NULL";
    if (!settings->items.empty()) {
      item_list = "kItems" + std::to_string(item_lists++);
      items << "static const wchar_t* const " << item_list << "[] = {\n";
      for (const std::string& item : settings->items) items << "  " << wide_literal(item) << ",\n";
      items << "};\n";
    }
    controls << "  {" << kind_constant(settings->kind) << ", " << geometry(settings->geometry)
             << ", " << (settings->visible ? 1 : 0) << ", " << (settings->tab_stop ? 1 : 0) << ", "
             << settings->cursor << ", " << font << ", " << colour(settings->text_colour) << ", "
             << colour(settings->background) << ", " << colour(settings->line_colour) << ", "
             << wide_literal(settings->caption) << ", " << item_list << ", "
             << settings->items.size() << ", "
             << (settings->selected_item ? static_cast<long>(*settings->selected_item) : -1L)
             << ", " << (settings->wrap ? 1 : 0) << ", " << (settings->centre_vertically ? 1 : 0)
             << "},\n";
  }
  const kv::runtime::WindowSettings window = kv::runtime::window_settings(*window_unit);

  std::ofstream out(argv[2], std::ios::binary);
  out << "/* Written by write_same_windows_table from the program image's form data:\n"
         "   the editor window as the runtime builds it. Do not edit. */\n"
      << "static const SwFont kFonts[] = {\n"
      << fonts.str() << "  {0}\n};\n"
      << items.str() << "static const SwControl kControls[] = {\n"
      << controls.str() << "};\n"
      << "static const SwWindow kWindow = {" << geometry(window.geometry) << ", "
      << (window.frame == kv::runtime::Frame::kTitled ? 1 : 0) << ", " << colour(window.background)
      << ", " << wide_literal(window.caption) << "};\n";
  out.close();
  if (!out) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
