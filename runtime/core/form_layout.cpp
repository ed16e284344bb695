// Window and control settings from the stored units, and a form's window
// built from them.
#include "runtime/core/form_layout.h"

#include <type_traits>
#include <variant>

#include "base/bytes.h"

namespace kv::runtime {
namespace {

constexpr std::uint32_t kFramelessW1 = 6;

}  // namespace

std::optional<PictureSize> picture_size(std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // PNG: the signature, then IHDR with width and height big-endian.
  if (file.size() >= 24 && std::equal(kPng, kPng + 8, file.begin()) &&
      std::string_view(reinterpret_cast<const char*>(file.data() + 12), 4) == "IHDR") {
    const std::uint32_t w = be32(file, 16), h = be32(file, 20);
    if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF) return std::nullopt;
    return PictureSize{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  }
  // BMP: "BM", then the info header's width and (signed; negative: top-down)
  // height at 18 and 22.
  ByteReader r(file);
  std::uint16_t magic = 0;
  std::int32_t w = 0, h = 0;
  if (r.u16(magic) && magic == 0x4D42 && r.seek(18) && r.i32(w) && r.i32(h)) {
    if (h < 0) h = -h;
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return std::nullopt;
    return PictureSize{w, h};
  }
  return std::nullopt;
}

WindowSettings window_settings(const forms::Unit& window_unit) {
  WindowSettings settings;
  settings.geometry = window_unit.geometry;
  const auto* block = std::get_if<forms::WindowBlock>(&window_unit.block);
  if (!block) return settings;
  settings.frame = block->w1 == kFramelessW1 ? Frame::kNone : Frame::kTitled;
  settings.close_on_escape = block->w17 == 1;
  settings.moved_by_dragging = settings.frame == Frame::kNone && block->w18 == 1;
  settings.caption = block->caption;
  settings.background = block->background;
  settings.picture = block->picture;
  if (settings.frame == Frame::kNone) {
    // Without a frame the whole window is client area: as large as the
    // picture it shows, so that nothing of the stored frame is left over.
    if (auto size = picture_size(block->picture)) {
      settings.geometry.width = size->width;
      settings.geometry.height = size->height;
    }
  }
  return settings;
}

std::optional<ControlSettings> control_settings(const forms::Unit& unit) {
  ControlSettings settings;
  settings.id = unit.id;
  settings.name = unit.name;
  settings.geometry = unit.geometry;
  settings.visible = (unit.flags & forms::kFlagVisible) != 0;
  settings.tab_stop = (unit.flags & forms::kFlagTabStop) != 0;
  settings.cursor = unit.cursor;
  bool is_control = true;
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, forms::LabelBlock>) {
          settings.kind = ControlKind::kLabel;
          settings.font = b.font;
          settings.text_colour = b.text_colour;
          settings.background = b.background;
          settings.caption = b.caption;
          // L6 = 1: one line of text centred in the label's height, as the
          // field labels stand beside their inputs; 0: text from the top.
          settings.centre_vertically = b.l6 == 1;
        } else if constexpr (std::is_same_v<B, forms::TransparentLabelBlock>) {
          settings.kind = ControlKind::kTransparentLabel;
          settings.font = b.font;
          settings.text_colour = b.t1;  // T1 black; T2 (blue) is the highlight colour
          settings.caption = b.caption;
          // T3 = 1: a single line, cut at the label's edge and centred in its
          // height; 0 (the two-line box): the text wraps onto further lines.
          settings.wrap = b.t3 == 0;
          settings.centre_vertically = b.t3 != 0;
        } else if constexpr (std::is_same_v<B, forms::CheckBoxBlock>) {
          settings.kind = ControlKind::kCheckBox;
          settings.text_colour = b.k6;
          settings.background = b.k7;
          settings.caption = b.caption;
        } else if constexpr (std::is_same_v<B, forms::ComboBoxBlock>) {
          settings.kind = ControlKind::kComboBox;
          settings.text_colour = b.b7;
          settings.background = b.b8;
          settings.items = b.items;
          // The box starts with its first item as its text, so an untouched
          // field still shows a sample value.
          if (!b.items.empty()) settings.selected_item = 0;
        } else if constexpr (std::is_same_v<B, forms::CheckedListBoxBlock>) {
          settings.kind = ControlKind::kCheckedListBox;
          settings.font = b.font;
          settings.items = b.items;
        } else if constexpr (std::is_same_v<B, forms::ButtonBlock>) {
          settings.kind = ControlKind::kButton;
          settings.font = b.font;
          settings.caption = b.caption;
        } else if constexpr (std::is_same_v<B, forms::EditBoxBlock>) {
          settings.kind = ControlKind::kEditBox;
        } else if constexpr (std::is_same_v<B, forms::PictureBoxBlock>) {
          settings.kind = ControlKind::kPictureBox;
          settings.background = b.words[1];
          settings.align = TextAlign::kCentre;  // word 2 = 2: a smaller picture is centred
        } else if constexpr (std::is_same_v<B, forms::ShapeBoxBlock>) {
          settings.kind = ControlKind::kShapeBox;
          settings.background = b.words[0];
          settings.line_colour = b.words[6];
        } else {
          is_control = false;
        }
      },
      unit.block);
  if (!is_control) return std::nullopt;
  return settings;
}

BuiltWindow build_form_window(WindowSystem& windows, const forms::FormSection& forms,
                              std::uint32_t form, const FormBuildSteps& steps) {
  BuiltWindow built;
  const forms::Unit* window_unit = forms.window(form);
  if (!window_unit) return built;
  const WindowSettings settings = window_settings(*window_unit);
  built.handle = windows.create_window(settings);
  if (built.handle == 0) return built;
  if (steps.window_made) steps.window_made(built.handle, settings);
  for (const forms::Unit& unit : forms.units(form)) {
    if (&unit == window_unit) continue;
    const auto control = control_settings(unit);
    if (!control) continue;
    const Handle h = windows.create_control(built.handle, *control);
    if (h != 0) built.controls.push_back({&unit, h});
    if (steps.control_made && !steps.control_made(unit, *control, h)) break;
  }
  return built;
}

}  // namespace kv::runtime
