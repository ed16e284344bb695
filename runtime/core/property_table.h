// Which property of which control kind the property services offer, and
// what kind of value travels. Reads and writes not in the table do nothing
// (a read gives 0).
#pragma once

#include <cstdint>
#include <optional>

#include "image/abi.h"

namespace kv::runtime {

enum class ValueKind : std::uint8_t { kText, kInteger, kLogical, kPicture };

struct PropertyRow {
  abi::UnitType kind;
  abi::Property property;
  ValueKind value;
  bool readable, writable;
};

inline constexpr PropertyRow kProperties[] = {
    {abi::UnitType::kEditBox, abi::Property::kText, ValueKind::kText, true, true},
    {abi::UnitType::kLabel, abi::Property::kText, ValueKind::kText, true, true},
    {abi::UnitType::kTransparentLabel, abi::Property::kText, ValueKind::kText, true, true},
    {abi::UnitType::kButton, abi::Property::kText, ValueKind::kText, true, true},
    {abi::UnitType::kCheckBox, abi::Property::kText, ValueKind::kText, true, true},
    {abi::UnitType::kComboBox, abi::Property::kComboText, ValueKind::kText, true, true},
    {abi::UnitType::kCheckBox, abi::Property::kChecked, ValueKind::kLogical, true, false},
    {abi::UnitType::kCheckedListBox, abi::Property::kCurrentItem, ValueKind::kInteger, true, false},
    {abi::UnitType::kPictureBox, abi::Property::kPicture, ValueKind::kPicture, false, true},
};

inline std::optional<PropertyRow> find_property(std::uint32_t unit_type, std::uint32_t property) {
  for (const auto& row : kProperties) {
    if (static_cast<std::uint32_t>(row.kind) == unit_type &&
        static_cast<std::uint32_t>(row.property) == property) {
      return row;
    }
  }
  return std::nullopt;
}

}  // namespace kv::runtime
