// Lookups over the form model and the table of the ten unit kinds.
#include "image/forms/forms_model.h"

#include <algorithm>
#include <type_traits>

namespace kv::forms {

namespace {

// The position of block type T among the alternatives of PropertyBlock.
template <class T, std::size_t I = 0>
constexpr std::size_t alternative() {
  // Runs at compile time. For LabelBlock, index 0 is WindowBlock and does not match, so the search
  // moves on and returns 1. A type that PropertyBlock lacks runs past the last alternative and
  // does not compile.
  if constexpr (std::is_same_v<std::variant_alternative_t<I, PropertyBlock>, T>) {
    return I;
  } else {
    return alternative<T, I + 1>();
  }
}

struct KindRow {
  UnitType type;
  std::size_t block_index;  // alternative of PropertyBlock
  const char* name;
  const char* name_zh;
};

constexpr KindRow kKinds[] = {
    {UnitType::kWindow, alternative<WindowBlock>(), "window", "窗口"},
    {UnitType::kLabel, alternative<LabelBlock>(), "label", "标签"},
    {UnitType::kTransparentLabel, alternative<TransparentLabelBlock>(), "transparent label",
     "透明标签"},
    {UnitType::kCheckBox, alternative<CheckBoxBlock>(), "check box", "选择框"},
    {UnitType::kComboBox, alternative<ComboBoxBlock>(), "combo box", "组合框"},
    {UnitType::kCheckedListBox, alternative<CheckedListBoxBlock>(), "checked list box",
     "选择列表框"},
    {UnitType::kButton, alternative<ButtonBlock>(), "button", "按钮"},
    {UnitType::kEditBox, alternative<EditBoxBlock>(), "edit box", "编辑框"},
    {UnitType::kPictureBox, alternative<PictureBoxBlock>(), "picture box", "图片框"},
    {UnitType::kShapeBox, alternative<ShapeBoxBlock>(), "shape box", "外形框"},
};

const KindRow* find_kind(std::uint32_t unit_type) {
  for (const auto& k : kKinds) {
    if (static_cast<std::uint32_t>(k.type) == unit_type) return &k;
  }
  return nullptr;
}

}  // namespace

Text LogFont::face() const {
  // find returns end() when there is no NUL, which yields the full 32 bytes.
  const auto end = std::find(face_name.begin(), face_name.end(), std::uint8_t{0});
  return Text(face_name.begin(), end);
}

std::optional<std::size_t> block_index_of(std::uint32_t unit_type) {
  const KindRow* k = find_kind(unit_type);
  if (k == nullptr) return std::nullopt;
  return k->block_index;
}

const char* kind_name(std::uint32_t unit_type) {
  const KindRow* k = find_kind(unit_type);
  return k == nullptr ? "unknown" : k->name;
}

const char* kind_name_zh(std::uint32_t unit_type) {
  const KindRow* k = find_kind(unit_type);
  return k == nullptr ? "未知" : k->name_zh;
}

std::vector<std::uint32_t> FormSection::form_ids() const {
  std::vector<std::uint32_t> ids;
  for (const auto& f : forms) ids.push_back(f.id);
  return ids;
}

// The first match wins if an id occurs twice. The pointer refers into `forms` and is invalidated
// when that vector reallocates.
const Form* FormSection::form(std::uint32_t form_id) const {
  for (const auto& f : forms) {
    if (f.id == form_id) return &f;
  }
  return nullptr;
}

const Unit* FormSection::window(std::uint32_t form_id) const {
  const Form* f = form(form_id);
  // A form that exists but has no units also gives null, which keeps front() off an empty vector.
  if (f == nullptr || f->units.empty()) return nullptr;
  return &f->units.front();
}

std::span<const Unit> FormSection::units(std::uint32_t form_id) const {
  const Form* f = form(form_id);
  // An unknown form gives an empty span, the same as a form without units; unit() relies on this
  // to need no check of its own.
  if (f == nullptr) return {};
  return f->units;
}

const Unit* FormSection::unit(std::uint32_t form_id, std::uint32_t unit_id) const {
  // Ids are matched within the one form only, so the same unit id in another form is not found
  // here.
  for (const auto& u : units(form_id)) {
    if (u.id == unit_id) return &u;
  }
  return nullptr;
}

std::optional<std::uint32_t> FormSection::handler(std::uint32_t form_id, std::uint32_t unit_id,
                                                  std::uint32_t event) const {
  const Unit* u = unit(form_id, unit_id);
  if (u == nullptr) return std::nullopt;
  // The first binding for the event wins. A missing form, unit or binding all give nullopt, so
  // callers cannot tell them apart.
  for (const auto& e : u->events) {
    if (e.event == event) return e.handler;
  }
  return std::nullopt;
}

}  // namespace kv::forms
