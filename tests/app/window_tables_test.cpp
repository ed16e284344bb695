// The editor and display windows as built from the window tables: figures of
// the written section, and content checks against the windows' layout.
#include "app/window_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "base/bytes.h"
#include "base/hex_text.h"
#include "image/forms/forms_gbk.h"
#include "image/forms/forms_reader.h"
#include "image/forms/forms_writer.h"
#include "inspect/forms_printer.h"
#include "tests/common/kvtool_run.h"

namespace kv::window_tables {
namespace {

using namespace kv::forms;

constexpr std::size_t kBackgroundSize = 14376;

Text G(std::string_view utf8) {
  auto r = utf8_to_gbk(utf8);
  EXPECT_TRUE(r.ok()) << utf8;
  return r.ok() ? *r : Text{};
}

Bytes stand_in_background() {
  Bytes png(kBackgroundSize);
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return png;
}

struct Built {
  FormSection model;  // as the tables build it
  Bytes bytes;        // as written
  FormSection read;   // as read back from the bytes
};

// Stand-in code offsets: the tables must put each where its event is.
constexpr EventHandlers kHandlers = {0x1111, 0x2222, 0x3333};

Built build(const Bytes& background) {
  Built b;
  auto model = build_form_section(background, kHandlers);
  EXPECT_TRUE(model.ok()) << model.error().message;
  if (!model.ok()) return b;
  b.model = *model;
  auto bytes = write_form_section(b.model);
  EXPECT_TRUE(bytes.ok()) << bytes.error().message;
  if (!bytes.ok()) return b;
  b.bytes = *bytes;
  auto read = read_form_section(b.bytes);
  EXPECT_TRUE(read.ok()) << read.error().message;
  if (read.ok()) b.read = *read;
  return b;
}

const Built& built() {
  static const Built b = build(stand_in_background());
  return b;
}

const Unit& unit_named(std::uint32_t form, std::string_view utf8_name) {
  static const Unit none;
  for (const auto& u : built().read.units(form)) {
    if (u.name == G(utf8_name)) return u;
  }
  ADD_FAILURE() << "no unit named " << utf8_name;
  return none;
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t off) {
  ByteReader r(b);
  std::uint32_t v = 0;
  EXPECT_TRUE(r.seek(off) && r.u32(v)) << "offset " << off;
  return v;
}

struct FormBytes {
  std::size_t start;  // of the form record in the section
  std::uint32_t unit_count, body_size;
};

FormBytes form_bytes(const Bytes& section, std::size_t index) {
  std::size_t start = 4 + u32_at(section, 0);
  for (std::size_t i = 0; i < index; ++i) start += 24 + u32_at(section, start + 20);
  return {start, u32_at(section, start + 16), u32_at(section, start + 20)};
}

// A unit record (its size word included), found through the form's
// identifier and offset tables.
std::span<const std::uint8_t> record_of(const Bytes& section, std::size_t form, std::uint32_t id) {
  const FormBytes f = form_bytes(section, form);
  const std::size_t ids = f.start + 24, offsets = ids + 4 * f.unit_count,
                    records = offsets + 4 * f.unit_count;
  for (std::size_t i = 0; i < f.unit_count; ++i) {
    if (u32_at(section, ids + 4 * i) != id) continue;
    const std::size_t at = records + u32_at(section, offsets + 4 * i);
    return std::span<const std::uint8_t>(section).subspan(at, 4 + u32_at(section, at));
  }
  ADD_FAILURE() << "no unit " << hex8_text(id);
  return {};
}

// ---- figures of the written section

TEST(WindowTables, RoundTripIsByteIdentical) {
  const Built& b = built();
  EXPECT_EQ(b.read, b.model);
  auto again = write_form_section(b.read);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, b.bytes);
}

TEST(WindowTables, DirectoryAndFormWords) {
  const Bytes& s = built().bytes;
  EXPECT_EQ(u32_at(s, 0), 16u);
  EXPECT_EQ(u32_at(s, 4), kEditorForm);
  EXPECT_EQ(u32_at(s, 8), kDisplayForm);
  EXPECT_EQ(u32_at(s, 12), 0x060DE240u);
  EXPECT_EQ(u32_at(s, 16), 0x060DE090u);
  const FormBytes editor = form_bytes(s, 0), display = form_bytes(s, 1);
  EXPECT_EQ(u32_at(s, editor.start), 0x02345580u);
  EXPECT_EQ(u32_at(s, editor.start + 4), 0x19010023u);
  EXPECT_EQ(u32_at(s, display.start), 0x01F4A230u);
  EXPECT_EQ(u32_at(s, display.start + 4), 0x1901000Au);
  EXPECT_EQ(editor.unit_count, 64u);
  EXPECT_EQ(display.unit_count, 31u);
}

// The size words are derived by the writer: each form's body is its
// identifier table, its offset table and its records, the forms follow one
// another, and a longer picture grows the display body by exactly its
// extra bytes.
TEST(WindowTables, SizesAreWhatTheRecordsTakeUp) {
  auto body_of_records = [](const Bytes& s, const FormBytes& f) {
    const std::size_t records = f.start + 24 + 8 * std::size_t{f.unit_count};
    std::size_t end = records;
    for (std::size_t i = 0; i < f.unit_count; ++i) {
      const std::size_t at = records + u32_at(s, f.start + 24 + 4 * (f.unit_count + i));
      EXPECT_EQ(at, end) << "record " << i << " does not follow the one before";
      end = at + 4 + u32_at(s, at);
    }
    return end - (f.start + 24);
  };
  const Bytes& s = built().bytes;
  const FormBytes editor = form_bytes(s, 0), display = form_bytes(s, 1);
  EXPECT_EQ(editor.body_size, body_of_records(s, editor));
  EXPECT_EQ(display.body_size, body_of_records(s, display));
  EXPECT_EQ(display.start, editor.start + 24 + editor.body_size);
  EXPECT_EQ(s.size(), display.start + 24 + display.body_size);

  Bytes longer = stand_in_background();
  longer.resize(longer.size() + 1001, 0x5A);
  const Bytes& t = build(longer).bytes;
  const FormBytes editor2 = form_bytes(t, 0), display2 = form_bytes(t, 1);
  EXPECT_EQ(editor2.body_size, editor.body_size);
  EXPECT_EQ(display2.body_size, display.body_size + 1001);
  EXPECT_EQ(t.size(), s.size() + 1001);
}

TEST(WindowTables, WorkedExampleLabel18) {
  const auto rec = record_of(built().bytes, 0, 0x160124C1);
  ASSERT_EQ(rec.size(), 4u + 201u);
  EXPECT_EQ(u32_at(rec, 0), 201u);
  // 109 bytes of fields, then the 92-byte label block: version 2, 0, 8, 0.
  EXPECT_EQ(u32_at(rec, 4 + 109), 2u);
  EXPECT_EQ(u32_at(rec, 4 + 113), 0u);
  EXPECT_EQ(u32_at(rec, 4 + 117), 8u);
  // its last fields: caption "系列" (count 4) and L10, L11
  EXPECT_EQ(u32_at(rec, 4 + 201 - 16), 4u);
  const Text caption(rec.end() - 12, rec.end() - 8);
  EXPECT_EQ(caption, G("系列"));
}

TEST(WindowTables, FlagsOffsetFollowsTheNameLength) {
  // flags stand after type, 20 bytes, name and NUL, second text, reserved,
  // geometry, two reserved, reserved block, cursor block, third text, reserved
  const auto label9 = record_of(built().bytes, 0, 0x160124AD);   // "标签9", 5 bytes
  const auto label18 = record_of(built().bytes, 0, 0x160124C1);  // "标签18", 6 bytes
  EXPECT_EQ(u32_at(label9, 4 + 76), kFlagVisible);
  EXPECT_EQ(u32_at(label18, 4 + 77), kFlagVisible);
  EXPECT_EQ(u32_at(label9, 4 + 72), 0u);
  EXPECT_EQ(u32_at(label18, 4 + 73), 0u);
}

TEST(WindowTables, DisplayPictureIsStoredAsGiven) {
  const auto& w = std::get<WindowBlock>(built().read.window(kDisplayForm)->block);
  EXPECT_EQ(w.picture, stand_in_background());
  EXPECT_EQ(w.caption, "Kivorra");
  EXPECT_TRUE(std::get<WindowBlock>(built().read.window(kEditorForm)->block).picture.empty());
}

TEST(WindowTables, WithTheRealBackgroundPicture) {
  std::ifstream in(KV_BACKGROUND_PNG, std::ios::binary);
  if (!in) GTEST_SKIP() << "no " << KV_BACKGROUND_PNG << " yet";
  const Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(png.size(), kBackgroundSize);
  const Built b = build(png);
  EXPECT_EQ(b.read, b.model);
  EXPECT_EQ(b.bytes.size(), built().bytes.size());
  EXPECT_EQ(std::get<WindowBlock>(b.read.window(kDisplayForm)->block).picture, png);
}

// ---- content

TEST(WindowTables, IdentifiersAreUniquePerFormAndOfTheirSort) {
  for (std::uint32_t form : {kEditorForm, kDisplayForm}) {
    std::set<std::uint32_t> ids;
    for (const auto& u : built().read.units(form)) {
      EXPECT_TRUE(ids.insert(u.id).second) << hex8_text(form) << " repeats " << hex8_text(u.id);
      const auto sort = u.kind() == UnitType::kWindow ? 0x06u : 0x16u;
      EXPECT_EQ(u.id >> 16, (sort << 8) | 0x01u) << hex8_text(u.id);
    }
  }
}

// The stored order (the tables' own list) is the order the runtime creates
// the controls in, which decides which of two overlapping controls lies on
// top: the written identifier table keeps it, the window unit first, and
// every stored unit is a control of the tables under its own name.
TEST(WindowTables, StoredOrderIsKeptAndNamesTheTablesControls) {
  const Bytes& bytes = built().bytes;
  for (std::size_t index = 0; index < 2; ++index) {
    const std::uint32_t form = index == 0 ? kEditorForm : kDisplayForm;
    const auto units = built().model.units(form);
    const FormBytes f = form_bytes(bytes, index);
    ASSERT_EQ(f.unit_count, units.size());
    EXPECT_EQ(units.front().kind(), UnitType::kWindow) << hex8_text(form);
    EXPECT_EQ(units.front().name, "") << hex8_text(form);
    std::set<Text> names;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const Unit& u = units[i];
      EXPECT_EQ(u32_at(bytes, f.start + 24 + 4 * i), u.id) << "stored place " << i;
      if (i == 0) continue;
      const std::string name = gbk_to_utf8(u.name);
      EXPECT_TRUE(names.insert(u.name).second) << name << " is stored twice";
      const auto place = find_control(form, name);
      ASSERT_TRUE(place.has_value()) << name << " is no control of " << hex8_text(form);
      EXPECT_EQ(place->id, u.id) << name;
      EXPECT_EQ(place->geometry, u.geometry) << name;
    }
  }
}

TEST(WindowTables, FlagsCursorsAndEvents) {
  const std::set<UnitType> focusable = {UnitType::kEditBox, UnitType::kComboBox,
                                        UnitType::kCheckBox, UnitType::kCheckedListBox,
                                        UnitType::kButton};
  const std::set<Text> hand = {G("选择列表框2"), G("选择列表框3")};
  int bound = 0;
  for (std::uint32_t form : {kEditorForm, kDisplayForm}) {
    for (const auto& u : built().read.units(form)) {
      const std::string name = gbk_to_utf8(u.name);
      EXPECT_EQ(u.flags, focusable.count(u.kind()) ? 5u : 1u) << name;
      EXPECT_EQ(u.cursor, hand.count(u.name) ? kCursorHand : kCursorArrow) << name;
      bound += static_cast<int>(u.events.size());
      EXPECT_EQ(u.reserved_block.size(), 0u) << name;
    }
  }
  const auto& s = built().read;
  EXPECT_EQ(bound, 3);
  EXPECT_EQ(s.handler(kEditorForm, kEditorWindowUnit, 0), kHandlers.editor_created);
  EXPECT_EQ(s.handler(kEditorForm, 0x160121FE, 0), kHandlers.generate);  // 按钮1
  EXPECT_EQ(s.handler(kDisplayForm, kDisplayWindowUnit, 0), kHandlers.display_fill);
}

TEST(WindowTables, Windows) {
  const auto& s = built().read;
  const Unit& editor = *s.window(kEditorForm);
  const Unit& display = *s.window(kDisplayForm);
  EXPECT_EQ(editor.id, kEditorWindowUnit);
  EXPECT_EQ(display.id, kDisplayWindowUnit);
  EXPECT_EQ(editor.geometry, (Geometry{50, 50, 1092, 756}));
  EXPECT_EQ(display.geometry, (Geometry{50, 50, 479, 502}));
  auto e = std::get<WindowBlock>(editor.block);
  auto d = std::get<WindowBlock>(display.block);
  EXPECT_EQ(gbk_to_utf8(e.caption), "Kivorra 数据生成器 作者：Tolvaren Quillmere论坛");
  EXPECT_EQ(e.background, kDefaultColour);
  EXPECT_EQ(e.w5_w8, (std::array<std::uint32_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(e.w14_w15, (std::array<std::uint32_t, 2>{1, 1}));
  EXPECT_EQ(e.w11, 1u);
  // The display window differs in W1, W17 and W18 and in its picture and caption.
  EXPECT_EQ(std::make_tuple(e.w1, e.w17, e.w18), std::make_tuple(2u, 0u, 0u));
  EXPECT_EQ(std::make_tuple(d.w1, d.w17, d.w18), std::make_tuple(6u, 1u, 1u));
  e.w1 = d.w1, e.w17 = d.w17, e.w18 = d.w18, e.picture = d.picture, e.caption = d.caption;
  EXPECT_EQ(e, d);
}

// Every stored font is a whole font the window system can create: a face
// that ends in its 32-byte buffer and reads as GBK, a character height
// (negative), a plain or bold weight and the fixed fields every font of the
// tables has; the labels without a font of their own use the default.
TEST(WindowTables, FontsAreWholeFonts) {
  int fonts = 0;
  for (std::uint32_t form : {kEditorForm, kDisplayForm}) {
    for (const auto& u : built().read.units(form)) {
      const std::string name = gbk_to_utf8(u.name);
      const Font* font = std::visit(
          [](const auto& b) -> const Font* {
            if constexpr (requires { b.font; }) return &b.font;
            return nullptr;
          },
          u.block);
      if (font == nullptr || !font->has_value()) continue;
      ++fonts;
      const LogFont& lf = **font;
      EXPECT_LT(lf.face().size(), lf.face_name.size()) << name << ": no NUL ends the face";
      EXPECT_FALSE(lf.face().empty()) << name;
      EXPECT_EQ(G(gbk_to_utf8(lf.face())), lf.face()) << name << ": the face is no GBK text";
      EXPECT_LT(lf.height, 0) << name;
      EXPECT_TRUE(lf.weight == 400 || lf.weight == 700) << name << ": weight " << lf.weight;
      EXPECT_EQ(std::make_tuple(lf.width, lf.escapement, lf.orientation, lf.underline,
                                lf.strike_out, lf.out_precision, lf.clip_precision, lf.quality),
                std::make_tuple(0, 0, 0, 0, 0, 3, 2, 1))
          << name;
    }
  }
  // Five labels, the three lists and the button of the editor; every value label.
  EXPECT_EQ(fonts, 9 + static_cast<int>(display_value_labels().size()));
  EXPECT_FALSE(std::get<LabelBlock>(unit_named(kEditorForm, "标签1").block).font.has_value());
}

TEST(WindowTables, LabelsTextsAndColours) {
  const auto& s = built().read;
  int red = 0;
  for (std::uint32_t form : {kEditorForm, kDisplayForm}) {
    for (const auto& u : s.units(form)) {
      if (u.kind() != UnitType::kLabel) continue;
      const auto& b = std::get<LabelBlock>(u.block);
      red += b.text_colour == 0x0000FF;
      const bool l6_zero = form == kDisplayForm || u.name == G("标签19");
      EXPECT_EQ(b.l6, l6_zero ? 0u : 1u) << gbk_to_utf8(u.name);
      EXPECT_EQ(b.background, kDefaultColour);
    }
  }
  EXPECT_EQ(red, 3);
  const auto& note = std::get<LabelBlock>(unit_named(kEditorForm, "标签17").block);
  EXPECT_EQ(note.caption, "\xD7\xF7\xD5\xDF:\r\nTolvaren");  // 作者: CR LF Tolvaren
  EXPECT_EQ(std::get<LabelBlock>(unit_named(kDisplayForm, "标签2").block).caption, " KBytes");
  EXPECT_EQ(std::get<LabelBlock>(unit_named(kDisplayForm, "标签1").block).caption, ".00 MHz");
}

TEST(WindowTables, ListsAndComboItems) {
  const struct {
    const char* list;
    std::size_t count;
    const char* first;
    const char* last;
  } lists[] = {
      {"选择列表框1", 72, "无（如果您选择AMD品牌，请选择此项）", "金牌酷睿i9"},
      {"选择列表框2", 51, "无（如果您选择Intel品牌，请选择此项）", "速龙GE系列"},
      {"选择列表框3", 2, "无（如果您选择其他品牌，请选择此项）", "兆芯"},
  };
  for (const auto& l : lists) {
    const auto& items = std::get<CheckedListBoxBlock>(unit_named(kEditorForm, l.list).block).items;
    ASSERT_EQ(items.size(), l.count) << l.list;
    EXPECT_EQ(gbk_to_utf8(items.front()), l.first);
    EXPECT_EQ(gbk_to_utf8(items.back()), l.last);
  }
  const auto& intel =
      std::get<CheckedListBoxBlock>(unit_named(kEditorForm, "选择列表框1").block).items;
  EXPECT_EQ(gbk_to_utf8(intel[26]), "INTEL大标通用");
  for (const auto& u : built().read.units(kEditorForm)) {
    if (u.kind() == UnitType::kComboBox) {
      EXPECT_EQ(std::get<ComboBoxBlock>(u.block).items.size(), 1u) << gbk_to_utf8(u.name);
    }
  }
  EXPECT_EQ(gbk_to_utf8(std::get<ComboBoxBlock>(unit_named(kEditorForm, "组合框8").block).items[0]),
            "AOC U2879VF 4K （28英寸） ");
}

TEST(WindowTables, ValueLabelsLieInsideThePicture) {
  int labels = 0;
  for (const auto& u : built().read.units(kDisplayForm)) {
    if (u.kind() != UnitType::kTransparentLabel) continue;
    ++labels;
    const auto& g = u.geometry;
    const std::string name = gbk_to_utf8(u.name);
    EXPECT_TRUE(g.left >= 0 && g.top >= 0 && g.left + g.width <= 469 && g.top + g.height <= 464)
        << name;
    const auto& b = std::get<TransparentLabelBlock>(u.block);
    EXPECT_EQ(G("透明标签") + b.caption, u.name) << "the caption is the label's own number";
    EXPECT_EQ(b.t3, name == "透明标签24" ? 0u : 1u) << name;
    ASSERT_TRUE(b.font.has_value());
    EXPECT_EQ(b.font->face(), "Arial Narrow") << "leftovers after the NUL are not part of the face";
    EXPECT_NE(b.font->face_name[13], 0) << "the stored face buffer keeps its leftovers";
    EXPECT_EQ(b.font->height, -13);
  }
  EXPECT_EQ(labels, static_cast<int>(display_value_labels().size()));
  // the suffix labels lie right of the window's 479-pixel outer width
  EXPECT_GE(unit_named(kDisplayForm, "标签1").geometry.left, 479);
  EXPECT_GE(unit_named(kDisplayForm, "标签2").geometry.left, 479);
}

// What the display fill and the live-value routine read and write, from
// the routines' own tables: each source is an editor control of the kind
// its property reads, each target a value label of the display window,
// the live values' check boxes and suffix labels exist, and every value
// label is filled by exactly one of them.
TEST(WindowTables, FieldTransfersJoinExistingControlsOfTheirKinds) {
  const auto& s = built().read;
  auto unit = [&](std::uint32_t form, std::string_view name) -> const Unit* {
    const auto id = control_identifier(form, name);
    return id ? s.unit(form, *id) : nullptr;
  };
  std::map<std::string, int> fills;
  auto expect_target = [&](std::string_view target) {
    const Unit* dst = unit(kDisplayForm, target);
    ASSERT_NE(dst, nullptr) << target;
    EXPECT_EQ(dst->kind(), UnitType::kTransparentLabel) << target;
    ++fills[std::string(target)];
  };
  for (const auto& t : handlers::field_transfers()) {
    const Unit* src = unit(kEditorForm, t.source);
    ASSERT_NE(src, nullptr) << t.source;
    EXPECT_EQ(src->kind(),
              t.property == abi::Property::kText ? UnitType::kEditBox : UnitType::kComboBox)
        << t.source;
    expect_target(t.target);
  }
  for (const auto& f : handlers::live_fields()) {
    const Unit* box = unit(kEditorForm, f.check_box);
    ASSERT_NE(box, nullptr) << f.check_box;
    EXPECT_EQ(box->kind(), UnitType::kCheckBox) << f.check_box;
    const Unit* editor = unit(kEditorForm, f.editor_text);
    ASSERT_NE(editor, nullptr) << f.editor_text;
    EXPECT_EQ(editor->kind(), UnitType::kComboBox) << f.editor_text;
    const Unit* suffix = unit(kDisplayForm, f.suffix_label);
    ASSERT_NE(suffix, nullptr) << f.suffix_label;
    EXPECT_EQ(suffix->kind(), UnitType::kLabel) << f.suffix_label;
    expect_target(f.target);
  }
  for (const auto& label : display_value_labels()) {
    const std::string name = value_label_name(label.number);
    EXPECT_EQ(fills[name], 1) << name << " is filled " << fills[name] << " times";
  }
  EXPECT_EQ(fills.size(), display_value_labels().size()) << "a target that is no value label";
  // names that are no control of that form
  EXPECT_EQ(control_identifier(kEditorForm, "透明标签1"), std::nullopt);
  int highest = 0;
  for (const auto& label : display_value_labels()) highest = std::max(highest, label.number);
  EXPECT_EQ(control_identifier(kDisplayForm, value_label_name(highest + 1)), std::nullopt);
  EXPECT_EQ(control_identifier(kDisplayForm, "透明标签"), std::nullopt);
  EXPECT_EQ(control_identifier(0x52010002, "按钮1"), std::nullopt);
}

// ---- layout

bool overlap(const Geometry& a, const Geometry& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

std::int64_t shared_area(const Geometry& a, const Geometry& b) {
  const std::int64_t w =
      std::int64_t{std::min(a.left + a.width, b.left + b.width)} - std::max(a.left, b.left);
  const std::int64_t h =
      std::int64_t{std::min(a.top + a.height, b.top + b.height)} - std::max(a.top, b.top);
  return std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0);
}

// No two visible controls of the editor cover each other: a field on a
// field, a label over a list, a new row on an existing one would hide what
// the user types or reads. The one overlap of the stored layout: the
// divider runs through the left end of the AMD list.
TEST(EditorLayout, NoTwoVisibleControlsOverlap) {
  const std::set<std::pair<std::string, std::string>> stored_overlaps = {
      {"选择列表框2", "外形框1"}};
  const auto units = built().read.units(kEditorForm);
  std::set<std::pair<std::string, std::string>> seen;
  for (std::size_t i = 1; i < units.size(); ++i) {
    for (std::size_t j = i + 1; j < units.size(); ++j) {
      const Unit &a = units[i], &b = units[j];
      if (!(a.flags & kFlagVisible) || !(b.flags & kFlagVisible)) continue;
      if (!overlap(a.geometry, b.geometry)) continue;
      std::pair<std::string, std::string> names{gbk_to_utf8(a.name), gbk_to_utf8(b.name)};
      if (!stored_overlaps.count(names)) std::swap(names.first, names.second);
      seen.insert(names);
      EXPECT_TRUE(stored_overlaps.count(names)) << names.first << " overlaps " << names.second;
    }
  }
  EXPECT_EQ(seen, stored_overlaps) << "an overlap of the stored layout is gone: update the list";
}

// Each value label of the display lies over its own value box of the
// background picture: its middle inside that box and no other, and at
// least three quarters of it over the box; no two boxes overlap.
TEST(DisplayLayout, EachValueLabelLiesOverItsOwnBox) {
  const auto labels = display_value_labels();
  for (const auto& label : labels) {
    const std::string name = value_label_name(label.number);
    const auto& g = label.geometry;
    const Geometry middle = {g.left + g.width / 2, g.top + g.height / 2, 1, 1};
    EXPECT_TRUE(overlap(middle, label.box)) << name << ": its middle is not over its box";
    EXPECT_GE(4 * shared_area(g, label.box), 3 * std::int64_t{g.width} * g.height)
        << name << ": less than three quarters of it lies over its box";
    for (const auto& other : labels) {
      if (other.number == label.number) continue;
      EXPECT_FALSE(overlap(middle, other.box))
          << name << ": its middle lies over the box of " << value_label_name(other.number);
      EXPECT_FALSE(overlap(label.box, other.box))
          << "the boxes of " << name << " and " << value_label_name(other.number) << " overlap";
    }
    // The form data's label is the table's.
    EXPECT_EQ(unit_named(kDisplayForm, name).geometry, g) << name;
  }
}

// The stored order as this program stores it: the window first, then the
// controls in these runs ("组合框26 down to 组合框17").
TEST(WindowTables, StoredOrderOfThisProgram) {
  struct Run {
    std::string_view kind;
    int first, last;
  };
  auto names = [](std::initializer_list<Run> runs) {
    std::vector<std::string> out;
    for (const auto& r : runs) {
      const int step = r.first <= r.last ? 1 : -1;
      for (int n = r.first;; n += step) {
        out.push_back(std::string(r.kind) + std::to_string(n));
        if (n == r.last) break;
      }
    }
    return out;
  };
  auto stored = [](std::uint32_t form) {
    std::vector<std::string> out;
    const auto units = built().read.units(form);
    for (std::size_t i = 1; i < units.size(); ++i) out.push_back(gbk_to_utf8(units[i].name));
    return out;
  };
  // clang-format off
  EXPECT_EQ(stored(kEditorForm), names({
      {"标签", 19, 19}, {"标签", 17, 17}, {"选择框", 4, 4}, {"选择框", 2, 2}, {"选择框", 1, 1},
      {"选择列表框", 3, 3}, {"标签", 16, 16}, {"组合框", 26, 17}, {"标签", 18, 18},
      {"标签", 20, 28}, {"标签", 15, 15}, {"组合框", 16, 12}, {"标签", 14, 14}, {"标签", 13, 13},
      {"标签", 12, 12}, {"组合框", 11, 11}, {"编辑框", 1, 1}, {"标签", 11, 11},
      {"组合框", 10, 1}, {"标签", 10, 1}, {"选择列表框", 2, 2}, {"选择列表框", 1, 1},
      {"按钮", 1, 1}, {"外形框", 1, 1}}));
  EXPECT_EQ(stored(kDisplayForm), names({
      {"标签", 2, 2}, {"标签", 1, 1}, {"透明标签", 27, 1}, {"图片框", 1, 1}}));
  // clang-format on
}

// kvtool forms tab-order, what the Wine test presses Tab through: the
// editor's tab stops (its visible focusable controls) each once, 名字 first
// and 生成 last; the display has none; a file that is no form data is
// refused.
TEST(WindowTables, KvtoolListsTheTabOrder) {
  const std::string path = test::write_temp_file("kv_tab_order_forms.bin", built().bytes);
  const test::ToolRun run = test::run_kvtool("forms tab-order --json " + path);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string open = "\"tab_order\":[";
  const auto first = run.output.find(open);
  ASSERT_NE(first, std::string::npos) << run.output;
  const auto start = first + open.size(), end = run.output.find(']', start);
  std::vector<std::string> order;
  for (std::size_t at = start; at < end;) {
    const auto quote = run.output.find('"', at + 1);
    order.push_back(run.output.substr(at + 1, quote - at - 1));
    at = quote + 2;
  }
  std::multiset<std::string> stops;
  for (const auto& u : built().read.units(kEditorForm)) {
    if (u.flags == (kFlagVisible | kFlagTabStop)) stops.insert(gbk_to_utf8(u.name));
  }
  EXPECT_EQ(std::multiset<std::string>(order.begin(), order.end()), stops);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "编辑框1");
  EXPECT_EQ(order.back(), "按钮1");
  EXPECT_NE(run.output.find("\"tab_order\":[]", end), std::string::npos) << run.output;

  const test::ToolRun bad = test::run_kvtool("forms tab-order " + std::string(KV_BACKGROUND_PNG));
  EXPECT_NE(bad.status, 0) << bad.output;
}

TEST(WindowTables, ListingShowsBothWindows) {
  const std::string text = describe(built().read, false);
  const std::string json = describe(built().read, true);
  EXPECT_NE(text.find("  -\n    id: 0x52010003\n"), std::string::npos) << text;
  const std::string label =
      "        name: 标签17\n"
      "        id: 0x16014EE1\n"
      "        left: 440\n"
      "        top: 128\n"
      "        width: 144\n"
      "        height: 56\n"
      "        flags: 1\n"
      "        cursor: 0\n";
  EXPECT_NE(text.find(label), std::string::npos) << text;
  EXPECT_NE(text.find("            event: 0\n            handler: 0x00002222\n"), std::string::npos)
      << text;
  EXPECT_NE(json.find("\"caption\":\"作者:\\r\\nTolvaren\""), std::string::npos);
  EXPECT_NE(json.find("\"picture_bytes\":14376"), std::string::npos);
}

}  // namespace
}  // namespace kv::window_tables
