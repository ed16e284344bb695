// The field order of every record of the form data, written once and walked
// by both the reader and the writer. An Io is either FieldReader (fills the
// fields, fails with a message naming the field) or FieldWriter (emits them);
// B may be const for the writer. Internal to kv_forms.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "image/forms/forms_error.h"
#include "image/forms/forms_model.h"

namespace kv::forms::detail {

struct FieldNameRow {
  std::string_view en, zh;
};

// The Chinese of every field name the lists below use. A name without a
// lower-case letter (W1, L1-L3) reads the same in both languages.
inline constexpr FieldNameRow kFieldNames[] = {
    {"lfHeight", "字体高度"},
    {"lfWidth", "字体宽度"},
    {"lfEscapement", "字体倾角"},
    {"lfOrientation", "字符倾角"},
    {"lfWeight", "字体粗细"},
    {"lfItalic", "斜体"},
    {"lfUnderline", "下划线"},
    {"lfStrikeOut", "删除线"},
    {"lfCharSet", "字符集"},
    {"lfOutPrecision", "输出精度"},
    {"lfClipPrecision", "裁剪精度"},
    {"lfQuality", "输出质量"},
    {"lfPitchAndFamily", "字距与字族"},
    {"lfFaceName", "字体名称"},
    {"block version", "属性块版本"},
    {"block bytes", "属性块字节"},
    {"block words", "属性块字"},
    {"background colour", "背景颜色"},
    {"background picture", "背景图片"},
    {"text colour", "文字颜色"},
    {"caption", "标题"},
    {"unit type", "控件类型"},
    {"reserved bytes", "保留字节"},
    {"reserved word", "保留字"},
    {"reserved block", "保留块"},
    {"name", "名称"},
    {"second text", "第二文本"},
    {"third text", "第三文本"},
    {"left", "左边"},
    {"top", "顶边"},
    {"width", "宽度"},
    {"height", "高度"},
    {"flags", "标志"},
    {"cursor", "鼠标指针"},
    {"cursor block", "鼠标指针块"},
    {"cursor block length", "鼠标指针块长度"},
    {"font block", "字体块"},
    {"font block length", "字体块长度"},
    {"event binding count", "事件绑定数"},
    {"event number", "事件号"},
    {"handler offset", "处理程序偏移"},
    {"item count", "项目数"},
};

// Not constexpr: reached while compiling, it stops the build with its name.
inline std::string_view a_field_name_lacks_its_chinese() { return {}; }

// Runs while compiling only: a name missing from the table stops the build
// at the list that uses it.
consteval std::string_view field_name_zh(std::string_view en) {
  bool lower = false;
  for (char c : en) lower = lower || (c >= 'a' && c <= 'z');
  if (!lower) return en;
  for (const FieldNameRow& row : kFieldNames) {
    if (row.en == en) return row.zh;
  }
  return a_field_name_lacks_its_chinese();
}

// A field's name in both languages: the lists below name each field in
// English, its Chinese comes from kFieldNames.
struct FieldName {
  std::string_view en, zh;
  consteval FieldName(const char* name) : en(name), zh(field_name_zh(name)) {}
  FieldName(std::string_view name_en, std::string_view name_zh) : en(name_en), zh(name_zh) {}
};

// The name of an item of a list ("list item 3"), made while walking it.
struct ItemName {
  explicit ItemName(std::size_t i)
      : en("list item " + std::to_string(i)), zh("列表项 " + std::to_string(i)) {}
  operator FieldName() const { return FieldName(en, zh); }
  std::string en, zh;
};

// Spells out the stored layout of the property blocks, the font record and the unit head as chains
// of Io calls, one per field or run of words. The order of the calls is the order in the data, and
// && ends a chain at the first call that returns false. Is strips const before comparing, so one
// template serves a block being filled and a const one being written, and the requires clauses
// pick the chain by record type. No chain branches on the version it walks.
template <class B, class T>
concept Is = std::same_as<std::remove_const_t<B>, T>;

template <class Io, class F>
requires Is<F, LogFont>
bool fields(Io& io, F& f) {
  // Five 32-bit values, eight single bytes and the 32-byte face name make 20 + 8 + 32 = 60 bytes,
  // the value of kLogFontSize. This overload takes a LogFont that is present; the blocks pass
  // their optional Font to io.font instead.
  return io.i32(f.height, "lfHeight") && io.i32(f.width, "lfWidth") &&
         io.i32(f.escapement, "lfEscapement") && io.i32(f.orientation, "lfOrientation") &&
         io.i32(f.weight, "lfWeight") && io.u8(f.italic, "lfItalic") &&
         io.u8(f.underline, "lfUnderline") && io.u8(f.strike_out, "lfStrikeOut") &&
         io.u8(f.char_set, "lfCharSet") && io.u8(f.out_precision, "lfOutPrecision") &&
         io.u8(f.clip_precision, "lfClipPrecision") && io.u8(f.quality, "lfQuality") &&
         io.u8(f.pitch_and_family, "lfPitchAndFamily") && io.raw(f.face_name, "lfFaceName");
}

template <class Io, class B>
requires Is<B, WindowBlock>
bool fields(Io& io, B& b) {
  // The picture and the caption vary in length, so W20 and the fields after it have no fixed
  // offset and can only be reached by walking the chain from the start.
  return io.u32(b.version, "block version") && io.u32(b.w1, "W1") && io.u32(b.w2, "W2") &&
         io.u32(b.background, "background colour") && io.u32(b.w4, "W4") &&
         io.words(b.w5_w8, "W5-W8") && io.words(b.w9_w10, "W9-W10") && io.u32(b.w11, "W11") &&
         io.words(b.w12_w13, "W12-W13") && io.words(b.w14_w15, "W14-W15") && io.u32(b.w16, "W16") &&
         io.u32(b.w17, "W17") && io.u32(b.w18, "W18") && io.u32(b.w19, "W19") &&
         io.blob(b.picture, "background picture") && io.u32(b.w20, "W20") && io.u32(b.w21, "W21") &&
         io.counted(b.caption, "caption") && io.u32(b.w22, "W22");
}

template <class Io, class B>
requires Is<B, LabelBlock>
bool fields(Io& io, B& b) {
  // Reordering the members of LabelBlock would not change the stored form, but reordering these
  // calls would, for reader and writer alike. The font may be empty, so L9 and what follows shift
  // with it.
  return io.u32(b.version, "block version") && io.words(b.l1_l3, "L1-L3") &&
         io.words(b.c1_c3, "C1-C3") && io.u32(b.text_colour, "text colour") &&
         io.u32(b.background, "background colour") && io.words(b.l4_l5, "L4-L5") &&
         io.words(b.c4_c6, "C4-C6") && io.u32(b.l6, "L6") && io.u32(b.l7, "L7") &&
         io.u32(b.l8, "L8") && io.font(b.font) && io.u32(b.l9, "L9") &&
         io.counted(b.caption, "caption") && io.words(b.l10_l11, "L10-L11");
}

template <class Io, class B>
requires Is<B, TransparentLabelBlock>
bool fields(Io& io, B& b) {
  return io.u32(b.version, "block version") && io.u32(b.t1, "T1") && io.u32(b.t2, "T2") &&
         io.u32(b.t3, "T3") && io.u32(b.t4, "T4") && io.u32(b.t5, "T5") && io.font(b.font) &&
         io.counted(b.caption, "caption");
}

template <class Io, class B>
requires Is<B, CheckBoxBlock>
bool fields(Io& io, B& b) {
  return io.u32(b.version, "block version") && io.words(b.k1_k3, "K1-K3") &&
         io.words(b.k4_k5, "K4-K5") && io.u32(b.k6, "K6") && io.u32(b.k7, "K7") &&
         io.words(b.k8_k10, "K8-K10") && io.counted(b.caption, "caption") &&
         io.words(b.k11_k12, "K11-K12");
}

template <class Io, class B>
requires Is<B, ComboBoxBlock>
bool fields(Io& io, B& b) {
  // The whole vector goes to io.items, as the model keeps no separate item count. B13-B15 stand
  // after the list, so their place depends on its length.
  return io.u32(b.version, "block version") && io.words(b.b1_b5, "B1-B5") && io.u32(b.b6, "B6") &&
         io.u32(b.b7, "B7") && io.u32(b.b8, "B8") && io.words(b.b9_b12, "B9-B12") &&
         io.items(b.items) && io.words(b.b13_b15, "B13-B15");
}

template <class Io, class B>
requires Is<B, CheckedListBoxBlock>
bool fields(Io& io, B& b) {
  return io.u32(b.version, "block version") && io.u32(b.q1, "Q1") && io.words(b.q2_q4, "Q2-Q4") &&
         io.u32(b.q5, "Q5") && io.u32(b.q6, "Q6") && io.font(b.font) && io.u32(b.q7, "Q7") &&
         io.items(b.items);
}

template <class Io, class B>
requires Is<B, ButtonBlock>
bool fields(Io& io, B& b) {
  return io.u32(b.version, "block version") && io.words(b.u1_u4, "U1-U4") && io.font(b.font) &&
         io.counted(b.caption, "caption");
}

template <class Io, class B>
requires Is<B, EditBoxBlock>
bool fields(Io& io, B& b) {
  // The version takes 4 bytes and rest the other 78, together kEditBoxBlockSize (82). A change to
  // that constant resizes rest with it.
  return io.u32(b.version, "block version") && io.raw(b.rest, "block bytes");
}

// One chain serves both types because they share the member names version and words: 1 + 7 = 8
// words. They remain separate types, with different default versions, so that each has its own
// alternative in PropertyBlock.
template <class Io, class B>
requires Is<B, PictureBoxBlock> || Is<B, ShapeBoxBlock>
bool fields(Io& io, B& b) {
  return io.u32(b.version, "block version") && io.words(b.words, "block words");
}

// The unit record from the unit type up to the property block.
template <class Io, class U>
requires Is<U, Unit>
bool head_fields(Io& io, U& u) {
  // Must be a reference: a reader fills the geometry through it, and a copy would lose the values.
  // For a const unit auto deduces const.
  auto& g = u.geometry;
  // The unit's id and its property block are not walked here, so the caller handles both. The type
  // comes first, and it decides which block belongs to the unit.
  return io.u32(u.type, "unit type") && io.raw(u.reserved_a, "reserved bytes") &&
         io.cstring(u.name, "name") && io.cstring(u.second_text, "second text") &&
         io.u32(u.reserved_b, "reserved word") && io.i32(g.left, "left") && io.i32(g.top, "top") &&
         io.i32(g.width, "width") && io.i32(g.height, "height") &&
         io.u32(u.reserved_c, "reserved word") && io.u32(u.reserved_d, "reserved word") &&
         io.blob(u.reserved_block, "reserved block") && io.cursor(u.cursor) &&
         io.cstring(u.third_text, "third text") && io.u32(u.reserved_e, "reserved word") &&
         io.u32(u.flags, "flags") && io.u32(u.reserved_f, "reserved word") && io.events(u.events) &&
         io.raw(u.reserved_g, "reserved bytes");
}

// The window unit stands first in every form and nowhere else; none when
// `type` may stand where it does.
inline std::optional<Error> position_problem(std::uint32_t type, bool first) {
  const bool window = type == static_cast<std::uint32_t>(UnitType::kWindow);
  if (window == first) return std::nullopt;
  return first ? make_error("the first unit is not the window unit", "第一个控件不是窗口控件")
               : make_error("a window unit after the first unit", "第一个控件之后又有窗口控件");
}

}  // namespace kv::forms::detail
