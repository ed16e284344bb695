// The form data as plain structures: the form directory, each form's units
// and the property block of every unit kind, every word kept as stored.
// Texts are GBK bytes; sizes, counts and offsets are not kept here because
// the writer derives them and the reader checks them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "image/abi.h"

namespace kv::forms {

using Text = std::string;  // GBK bytes, no terminator
using Bytes = std::vector<std::uint8_t>;

// COLORREF 0x00BBGGRR; kDefaultColour is no colour but "the default here".
inline constexpr std::uint32_t kDefaultColour = 0xFF000000;
inline constexpr std::uint32_t kCursorArrow = 0;
inline constexpr std::uint32_t kCursorHand = 32649;
inline constexpr std::uint32_t kFlagVisible = 1;
inline constexpr std::uint32_t kFlagTabStop = 4;

// A LOGFONTA; face_name keeps all 32 bytes, leftovers after the NUL included.
struct LogFont {
  std::int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  std::uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 0;
  std::uint8_t out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
  std::array<std::uint8_t, 32> face_name{};

  // The face up to its NUL (all 32 bytes when there is none).
  Text face() const;
  bool operator==(const LogFont&) const = default;
};
inline constexpr std::uint32_t kLogFontSize = 60;
// A font block: empty for the default font.
using Font = std::optional<LogFont>;

struct WindowBlock {
  std::uint32_t version = 6;
  std::uint32_t w1 = 0, w2 = 0, background = kDefaultColour, w4 = 0;
  std::array<std::uint32_t, 4> w5_w8{};
  std::array<std::uint32_t, 2> w9_w10{};
  std::uint32_t w11 = 0;
  std::array<std::uint32_t, 2> w12_w13{};
  std::array<std::uint32_t, 2> w14_w15{};
  std::uint32_t w16 = 0, w17 = 0, w18 = 0, w19 = 0;
  Bytes picture;  // an image file; empty for none
  std::uint32_t w20 = 0, w21 = 0;
  Text caption;
  std::uint32_t w22 = 0;
  bool operator==(const WindowBlock&) const = default;
};

struct LabelBlock {
  std::uint32_t version = 2;
  std::array<std::uint32_t, 3> l1_l3{};
  std::array<std::uint32_t, 3> c1_c3{};
  std::uint32_t text_colour = 0, background = kDefaultColour;
  std::array<std::uint32_t, 2> l4_l5{};
  std::array<std::uint32_t, 3> c4_c6{};
  std::uint32_t l6 = 0, l7 = 0, l8 = 0;
  Font font;
  std::uint32_t l9 = 0;
  Text caption;
  std::array<std::uint32_t, 2> l10_l11{};
  bool operator==(const LabelBlock&) const = default;
};

struct TransparentLabelBlock {
  std::uint32_t version = 1;
  std::uint32_t t1 = 0, t2 = 0;  // colour words
  std::uint32_t t3 = 0, t4 = 0, t5 = 0;
  Font font;
  Text caption;
  bool operator==(const TransparentLabelBlock&) const = default;
};

struct CheckBoxBlock {
  std::uint32_t version = 2;
  std::array<std::uint32_t, 3> k1_k3{};
  std::array<std::uint32_t, 2> k4_k5{};
  std::uint32_t k6 = 0, k7 = kDefaultColour;  // colour words
  std::array<std::uint32_t, 3> k8_k10{};
  Text caption;
  std::array<std::uint32_t, 2> k11_k12{};
  bool operator==(const CheckBoxBlock&) const = default;
};

struct ComboBoxBlock {
  std::uint32_t version = 3;
  std::array<std::uint32_t, 5> b1_b5{};
  std::uint32_t b6 = 0;
  std::uint32_t b7 = 0, b8 = kDefaultColour;  // colour words
  std::array<std::uint32_t, 4> b9_b12{};
  std::vector<Text> items;
  std::array<std::uint32_t, 3> b13_b15{};
  bool operator==(const ComboBoxBlock&) const = default;
};

struct CheckedListBoxBlock {
  std::uint32_t version = 1;
  std::uint32_t q1 = 0;
  std::array<std::uint32_t, 3> q2_q4{};
  std::uint32_t q5 = 0, q6 = 0;
  Font font;
  std::uint32_t q7 = 0;
  std::vector<Text> items;
  bool operator==(const CheckedListBoxBlock&) const = default;
};

struct ButtonBlock {
  std::uint32_t version = 1;
  std::array<std::uint32_t, 4> u1_u4{};
  Font font;
  Text caption;
  bool operator==(const ButtonBlock&) const = default;
};

// The edit box block has a fixed size and no field of known layout besides
// its version, so its bytes are kept as they stand.
inline constexpr std::size_t kEditBoxBlockSize = 82;
struct EditBoxBlock {
  std::uint32_t version = 2;
  std::array<std::uint8_t, kEditBoxBlockSize - 4> rest{};
  bool operator==(const EditBoxBlock&) const = default;
};

// Picture box and shape box: eight words, the version first.
struct PictureBoxBlock {
  std::uint32_t version = 2;
  std::array<std::uint32_t, 7> words{};
  bool operator==(const PictureBoxBlock&) const = default;
};
struct ShapeBoxBlock {
  std::uint32_t version = 1;
  std::array<std::uint32_t, 7> words{};
  bool operator==(const ShapeBoxBlock&) const = default;
};

// One alternative per kind; block_index_of maps a unit type to its alternative.
using PropertyBlock =
    std::variant<WindowBlock, LabelBlock, TransparentLabelBlock, CheckBoxBlock, ComboBoxBlock,
                 CheckedListBoxBlock, ButtonBlock, EditBoxBlock, PictureBoxBlock, ShapeBoxBlock>;

using UnitType = kv::abi::UnitType;

struct Geometry {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

struct EventBinding {
  std::uint32_t event = 0;
  std::uint32_t handler = 0;  // code offset
  bool operator==(const EventBinding&) const = default;
};

struct Unit {
  std::uint32_t id = 0;
  std::uint32_t type = 0;  // a kv::abi::UnitType value
  std::array<std::uint8_t, 20> reserved_a{};
  Text name;
  Text second_text;
  std::uint32_t reserved_b = 0;
  Geometry geometry;
  std::uint32_t reserved_c = 0, reserved_d = 0;
  Bytes reserved_block;
  std::uint32_t cursor = kCursorArrow;
  Text third_text;
  std::uint32_t reserved_e = 0;
  std::uint32_t flags = 0;
  std::uint32_t reserved_f = 0;
  std::vector<EventBinding> events;
  std::array<std::uint8_t, 20> reserved_g{};
  PropertyBlock block;

  UnitType kind() const { return static_cast<UnitType>(type); }
  bool operator==(const Unit&) const = default;
};

struct Form {
  std::uint32_t id = 0;
  std::uint32_t directory_word = 0;
  std::uint32_t word_a = 0, word_b = 0;
  std::uint32_t reserved_a = 0, reserved_b = 0;
  std::vector<Unit> units;  // stored order; the window unit first
  bool operator==(const Form&) const = default;
};

// The whole `form` section, with the lookups that the runtime builds windows
// from.
struct FormSection {
  std::vector<Form> forms;

  std::vector<std::uint32_t> form_ids() const;
  const Form* form(std::uint32_t form_id) const;
  // The window unit, or null when there is no such form.
  const Unit* window(std::uint32_t form_id) const;
  std::span<const Unit> units(std::uint32_t form_id) const;
  const Unit* unit(std::uint32_t form_id, std::uint32_t unit_id) const;
  std::optional<std::uint32_t> handler(std::uint32_t form_id, std::uint32_t unit_id,
                                       std::uint32_t event) const;
  bool operator==(const FormSection&) const = default;
};

// The block type that belongs to a unit type, by variant index; nullopt for
// a unit type that is not one of the ten kinds.
std::optional<std::size_t> block_index_of(std::uint32_t unit_type);
// The kind in words ("label", "combo box"), for messages and listings;
// "unknown" for any other unit type.
const char* kind_name(std::uint32_t unit_type);
// The same in Chinese ("标签", "组合框"), for the messages a box shows.
const char* kind_name_zh(std::uint32_t unit_type);

}  // namespace kv::forms
