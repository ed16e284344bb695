// The editor and display windows as built from the window tables: figures of
// the written section, and content checks against the windows' layout.
#include "app/window_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/bytes.h"
#include "image/forms/forms_gbk.h"
#include "image/forms/forms_printer.h"
#include "image/forms/forms_reader.h"
#include "image/forms/forms_writer.h"

namespace kv::forms {
namespace {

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
  ADD_FAILURE() << "no unit " << hex32(id);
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

TEST(WindowTables, SectionAndBodySizes) {
  const Bytes& s = built().bytes;
  const FormBytes editor = form_bytes(s, 0), display = form_bytes(s, 1);
  // The stored texts fix these sizes: with the window captions "Kivorra ..."
  // and the author's handle as the windows show them, the editor body is
  // 16,120 bytes and the display body 21,085 (14,376 of them the picture).
  EXPECT_EQ(editor.body_size, 16120u);
  EXPECT_EQ(display.body_size, 21085u);
  EXPECT_EQ(display.start, editor.start + 24 + editor.body_size);
  EXPECT_EQ(s.size(), display.start + 24 + display.body_size);
  EXPECT_EQ(s.size(), 37273u);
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
      EXPECT_TRUE(ids.insert(u.id).second) << hex32(form) << " repeats " << hex32(u.id);
      const auto sort = u.kind() == UnitType::kWindow ? 0x06u : 0x16u;
      EXPECT_EQ(u.id >> 16, (sort << 8) | 0x01u) << hex32(u.id);
    }
  }
}

TEST(WindowTables, StoredOrder) {
  const struct {
    std::uint32_t form;
    const char* names;  // after the window unit
  } orders[] = {
      {kEditorForm,
       "标签19 标签17 选择框4 选择框2 选择框1 选择列表框3 标签16 组合框26 组合框25 组合框24 "
       "组合框23 组合框22 组合框21 组合框20 组合框19 组合框18 组合框17 标签18 标签20 标签21 "
       "标签22 标签23 标签24 标签25 标签26 标签27 标签28 标签15 组合框16 组合框15 组合框14 "
       "组合框13 组合框12 标签14 标签13 标签12 组合框11 编辑框1 标签11 组合框10 组合框9 组合框8 "
       "组合框7 组合框6 组合框5 组合框4 组合框3 组合框2 组合框1 标签10 标签9 标签8 标签7 标签6 "
       "标签5 标签4 标签3 标签2 标签1 选择列表框2 选择列表框1 按钮1 外形框1"},
      {kDisplayForm,
       "标签2 标签1 透明标签27 透明标签26 透明标签25 透明标签24 透明标签23 透明标签22 透明标签21 "
       "透明标签20 透明标签19 透明标签18 透明标签17 透明标签16 透明标签15 透明标签14 透明标签13 "
       "透明标签12 透明标签11 透明标签10 透明标签9 透明标签8 透明标签7 透明标签6 透明标签5 "
       "透明标签4 透明标签3 透明标签2 透明标签1 图片框1"},
  };
  for (const auto& o : orders) {
    std::string stored;
    for (const auto& u : built().read.units(o.form).subspan(1))
      stored += (stored.empty() ? "" : " ") + u.name;
    EXPECT_EQ(gbk_to_utf8(stored), o.names) << hex32(o.form);
    EXPECT_EQ(built().read.units(o.form).front().name, "");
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

TEST(WindowTables, EditorFonts) {
  const struct {
    const char* unit;
    const char* face;
    std::int32_t height, weight;
    bool italic;
    unsigned char_set, pitch;
  } fonts[] = {
      {"标签12", "微软雅黑", -23, 700, false, 134, 0x22},
      {"标签15", "微软雅黑", -23, 700, false, 134, 0x22},
      {"选择列表框1", "微软雅黑", -23, 700, false, 134, 0x22},
      {"选择列表框3", "微软雅黑", -23, 700, false, 134, 0x22},
      {"标签19", "微软雅黑", -21, 700, true, 134, 0x22},
      {"标签17", "微软雅黑", -14, 700, false, 134, 0x22},
      {"标签16", "楷体", -27, 400, false, 134, 0x31},
      {"按钮1", "微软雅黑", -27, 700, false, 0, 0x22},
  };
  for (const auto& f : fonts) {
    const Unit& u = unit_named(kEditorForm, f.unit);
    const Font* font = std::visit(
        [](const auto& b) -> const Font* {
          if constexpr (requires { b.font; }) return &b.font;
          return nullptr;
        },
        u.block);
    ASSERT_TRUE(font != nullptr && font->has_value()) << f.unit;
    const LogFont& lf = **font;
    EXPECT_EQ(gbk_to_utf8(lf.face()), f.face) << f.unit;
    EXPECT_EQ(lf.height, f.height) << f.unit;
    EXPECT_EQ(lf.weight, f.weight) << f.unit;
    EXPECT_EQ(lf.italic != 0, f.italic) << f.unit;
    EXPECT_EQ(lf.char_set, f.char_set) << f.unit;
    EXPECT_EQ(lf.pitch_and_family, f.pitch) << f.unit;
    EXPECT_EQ(std::make_tuple(lf.width, lf.out_precision, lf.clip_precision, lf.quality),
              std::make_tuple(0, 3, 2, 1))
        << f.unit;
  }
  // every other label uses the default font
  const auto& label1 = std::get<LabelBlock>(unit_named(kEditorForm, "标签1").block);
  EXPECT_FALSE(label1.font.has_value());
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
  EXPECT_EQ(labels, 27);
  // the suffix labels lie right of the window's 479-pixel outer width
  EXPECT_GE(unit_named(kDisplayForm, "标签1").geometry.left, 479);
  EXPECT_GE(unit_named(kDisplayForm, "标签2").geometry.left, 479);
}

// What the display fill and the live-value routine read and write: each
// source in the editor window and each target in the display window exists
// with the right kind, and the name lookup the routines use finds it.
TEST(WindowTables, FieldTransferSourcesAndTargets) {
  const struct {
    const char* source;
    std::uint32_t source_id;
    UnitType source_kind;
    const char* target;  // null for the check boxes
    std::uint32_t target_id;
  } transfers[] = {
      {"编辑框1", 0x160124A0, UnitType::kEditBox, "透明标签1", 0x16012425},
      {"组合框1", 0x160124AB, UnitType::kComboBox, "透明标签2", 0x16012424},
      {"组合框2", 0x160124AA, UnitType::kComboBox, "透明标签3", 0x16012423},
      {"组合框3", 0x160124A9, UnitType::kComboBox, "透明标签4", 0x16012422},
      {"组合框4", 0x160124A8, UnitType::kComboBox, "透明标签5", 0x16012421},
      {"组合框5", 0x160124A7, UnitType::kComboBox, "透明标签6", 0x16012420},
      {"组合框6", 0x160124A6, UnitType::kComboBox, "透明标签7", 0x1601241F},
      {"组合框7", 0x160124A5, UnitType::kComboBox, "透明标签8", 0x1601241E},
      {"组合框8", 0x160124A4, UnitType::kComboBox, "透明标签9", 0x1601241D},
      {"组合框10", 0x160124A2, UnitType::kComboBox, "透明标签11", 0x1601241B},
      {"组合框11", 0x1601249F, UnitType::kComboBox, "透明标签12", 0x1601241A},
      {"组合框12", 0x1601249B, UnitType::kComboBox, "透明标签13", 0x16012419},
      {"组合框13", 0x1601249A, UnitType::kComboBox, "透明标签14", 0x16012418},
      {"组合框14", 0x16012499, UnitType::kComboBox, "透明标签15", 0x16012417},
      {"组合框15", 0x16012498, UnitType::kComboBox, "透明标签16", 0x16012416},
      {"组合框16", 0x16012497, UnitType::kComboBox, "透明标签17", 0x16012415},
      {"组合框17", 0x160124C0, UnitType::kComboBox, "透明标签18", 0x16012414},
      {"组合框18", 0x160124BF, UnitType::kComboBox, "透明标签19", 0x16012413},
      {"组合框19", 0x160124BE, UnitType::kComboBox, "透明标签20", 0x16012412},
      {"组合框20", 0x160124BD, UnitType::kComboBox, "透明标签21", 0x16012411},
      {"组合框21", 0x160124BC, UnitType::kComboBox, "透明标签22", 0x16012410},
      {"组合框22", 0x160124BB, UnitType::kComboBox, "透明标签23", 0x1601240F},
      {"组合框23", 0x160124BA, UnitType::kComboBox, "透明标签24", 0x1601240E},
      {"组合框25", 0x160124B8, UnitType::kComboBox, "透明标签26", 0x1601240C},
      // the live values and the check boxes that switch them
      {"组合框9", 0x160124A3, UnitType::kComboBox, "透明标签10", 0x1601241C},
      {"组合框24", 0x160124B9, UnitType::kComboBox, "透明标签25", 0x1601240D},
      {"组合框26", 0x160124B7, UnitType::kComboBox, "透明标签27", 0x1601240B},
      {"选择框1", 0x16014EC4, UnitType::kCheckBox, nullptr, 0},
      {"选择框2", 0x16014ECB, UnitType::kCheckBox, nullptr, 0},
      {"选择框4", 0x16014ECD, UnitType::kCheckBox, nullptr, 0},
  };
  const auto& s = built().read;
  for (const auto& t : transfers) {
    const Unit* src = s.unit(kEditorForm, t.source_id);
    ASSERT_NE(src, nullptr) << t.source;
    EXPECT_EQ(src->kind(), t.source_kind) << t.source;
    EXPECT_EQ(gbk_to_utf8(src->name), t.source);
    EXPECT_EQ(control_identifier(kEditorForm, t.source), t.source_id);
    if (t.target == nullptr) continue;
    const Unit* dst = s.unit(kDisplayForm, t.target_id);
    ASSERT_NE(dst, nullptr) << t.target;
    EXPECT_EQ(dst->kind(), UnitType::kTransparentLabel) << t.target;
    EXPECT_EQ(gbk_to_utf8(dst->name), t.target);
    EXPECT_EQ(control_identifier(kDisplayForm, t.target), t.target_id);
  }
  // names that are no control of that form
  EXPECT_EQ(control_identifier(kEditorForm, "透明标签1"), std::nullopt);
  EXPECT_EQ(control_identifier(kDisplayForm, "透明标签28"), std::nullopt);
  EXPECT_EQ(control_identifier(kDisplayForm, "透明标签"), std::nullopt);
  EXPECT_EQ(control_identifier(0x52010002, "按钮1"), std::nullopt);
  // the logo frame and the suffix labels read by the live-value routine
  EXPECT_EQ(s.unit(kDisplayForm, 0x160123F7)->kind(), UnitType::kPictureBox);
  EXPECT_EQ(s.unit(kDisplayForm, 0x16014EBA)->kind(), UnitType::kLabel);
  EXPECT_EQ(s.unit(kDisplayForm, 0x16014EDA)->kind(), UnitType::kLabel);
}

TEST(WindowTables, ListingShowsBothWindows) {
  std::ostringstream text, json;
  describe(built().read, text, false);
  describe(built().read, json, true);
  EXPECT_NE(text.str().find("form 0x52010003"), std::string::npos);
  EXPECT_NE(text.str().find("label \"标签17\" 0x16014EE1  440,128 144x56  flags 1  cursor 0"),
            std::string::npos);
  EXPECT_NE(text.str().find("event 0 -> 0x00002222"), std::string::npos);
  EXPECT_NE(json.str().find("\"caption\":\"作者:\\r\\nTolvaren\""), std::string::npos);
  EXPECT_NE(json.str().find("\"picture_bytes\":14376"), std::string::npos);
}

}  // namespace
}  // namespace kv::forms
