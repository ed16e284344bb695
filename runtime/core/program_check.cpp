// Checks of the image's library references and form data.
#include "runtime/core/program_check.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <variant>

#include "base/hex_text.h"
#include "base/printable.h"
#include "image/forms/forms_reader.h"
#include "runtime/core/picture_header.h"

namespace kv::runtime {
namespace {

// The size test comes first, so `i` is valid in both strings. The casts matter because
// `std::tolower` is undefined for a negative `char`, which a byte of a non-ASCII name can be.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string version(std::uint32_t major, std::uint32_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// The unit an error is about, followed by what is wrong with it.
Error unit_error(const forms::Form& form, const forms::Unit& unit, const std::string& what,
                 const std::string& what_zh) {
  return make_error("form " + hex8_text(form.id) + ", unit " + hex8_text(unit.id) + what,
                    "窗口 " + hex8_text(form.id) + "，控件 " + hex8_text(unit.id) + what_zh);
}

// Both ends belong to the range. A height of 1001 gives "font height 1001 lies outside
// -1000..1000", while 1000 passes.
Status in_range(const char* field, const char* field_zh, std::int32_t value, std::int32_t low,
                std::int32_t high) {
  if (value >= low && value <= high) return Ok{};
  const std::string range = std::to_string(low) + ".." + std::to_string(high);
  return make_error(
      std::string("font ") + field + " " + std::to_string(value) + " lies outside " + range,
      std::string("字体") + field_zh + " " + std::to_string(value) + " 在 " + range + " 之外");
}

// The stored font of a unit's block, if its kind has one and it is not the default.
const forms::LogFont* font_of(const forms::Unit& unit) {
  return std::visit(
      [](const auto& block) -> const forms::LogFont* {
        // Decided at compile time for each block type: one without a `font` member takes the other
        // branch, so a new kind of block needs no change here.
        if constexpr (requires { block.font; }) {
          // The pointer leads into the unit's own block, so it is good only while that unit stays
          // in place unchanged.
          return block.font ? &*block.font : nullptr;
        } else {
          return nullptr;
        }
      },
      unit.block);
}

// One form's units: identifiers once each, kinds of the image's libraries,
// handlers inside the code, fonts in range, a background picture a decoder takes.
Status check_units(const forms::Form& form, std::uint32_t libraries, std::size_t code_size) {
  // The set lives for one form, so two forms may use the same unit identifier.
  std::set<std::uint32_t> ids;
  for (const auto& unit : form.units) {
    if (!ids.insert(unit.id).second) {
      return unit_error(form, unit, ": the unit identifier stands twice in the form",
                        "：控件标识符在窗口中出现两次");
    }
    // The upper 16 bits of a unit type are the library number, counted from 1. Type 0x00020005
    // belongs to library 2 and is refused when the image references one library; number 0 is
    // refused whatever the count.
    const std::uint32_t library = unit.type >> 16;
    if (library == 0 || library > libraries) {
      return unit_error(form, unit,
                        ": unit type " + hex8_text(unit.type) + " names no library of the image",
                        "：控件类型 " + hex8_text(unit.type) + " 不属于程序映像的任何支持库");
    }
    for (const auto& binding : unit.events) {
      // A handler is an offset from the start of the code, so one equal to the size is already
      // past the end: with 0x100 bytes of code, 0xFF passes and 0x100 does not. An empty code
      // section refuses every binding.
      if (binding.handler >= code_size) {
        const std::string event = std::to_string(binding.event), at = hex8_text(binding.handler);
        return unit_error(form, unit,
                          ": event " + event + " is bound to " + at + ", outside the code",
                          "：事件 " + event + " 绑定到 " + at + "，在代码之外");
      }
    }
    if (const forms::LogFont* font = font_of(unit)) {
      // `check_font` knows only the values, so its error becomes the cause of one that names the
      // form and unit; the added texts are empty because the cause says it all.
      if (auto ok = check_font(*font); !ok) {
        return caused_by(unit_error(form, unit, "", ""), ok.error());
      }
    }
    const auto* window = std::get_if<forms::WindowBlock>(&unit.block);
    // An empty picture means the window has none. It must be skipped, since `read_picture_header`
    // refuses whatever is not a PNG or BMP.
    if (window && !window->picture.empty()) {
      if (auto picture = read_picture_header(window->picture); !picture) {
        return caused_by(unit_error(form, unit, ": background picture", "：背景图片"),
                         picture.error());
      }
    }
  }
  return Ok{};
}

}  // namespace

// Takes the first entry of the standard library table, so what is reported here depends on the
// order of that table.
AvailableLibrary kernel_library() {
  // This library is the one the image format names as library 1.
  const auto self = image::standard_libraries().front();
  return {self.name, self.identifier, self.major, self.minor};
}

Status check_library(const image::LibraryReference& wanted, std::uint32_t number,
                     const AvailableLibrary& found) {
  const auto which = [&](const std::string& what, const std::string& what_zh) {
    return make_error("library " + std::to_string(number) + " \"" + wanted.name + "\": " + what,
                      "支持库 " + std::to_string(number) + " “" + wanted.name + "”：" + what_zh);
  };
  // Name, identifier and version are compared in this order and the first difference is the one
  // reported.
  if (!same_name(wanted.name, found.name)) {
    return which("the library found is \"" + found.name + "\"",
                 "找到的支持库是 “" + found.name + "”");
  }
  // Unlike the name, the identifier must match exactly, letter case included.
  if (wanted.identifier != found.identifier) {
    return which("identifier " + found.identifier + " instead of " + wanted.identifier,
                 "标识符是 " + found.identifier + "，而不是 " + wanted.identifier);
  }
  // For a wanted version 5.3, a found 5.3 or 5.7 serves, while 5.2 is too old and 6.0 has another
  // major version.
  if (found.major != wanted.major || found.minor < wanted.minor) {
    const std::string have = version(found.major, found.minor);
    const std::string asked = version(wanted.major, wanted.minor);
    return which("version " + have + " cannot serve version " + asked,
                 "版本 " + have + " 无法满足所要求的版本 " + asked);
  }
  return Ok{};
}

Status check_dll_library(std::string_view name) {
  // The empty test must stand before `front()`, which is undefined on an empty view. Path
  // separators, colons and spaces are not in the permitted set, so "a.dll" passes while
  // "sub\a.dll" and "..\a.dll" do not.
  const bool plain =
      !name.empty() && name.size() <= kMaxDllLibraryName && name.front() != '.' &&
      std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
      });
  if (plain) return Ok{};
  // A refused name can hold any bytes, so it goes through `printable` before it enters the
  // message.
  const std::string shown = printable(name);
  return make_error(
      ErrorCode::kRefused,
      "the DLL library \"" + shown + "\" is not a plain file name of the system folder",
      "DLL 库 “" + shown + "” 不是系统文件夹中的普通文件名");
}

Status check_font(const forms::LogFont& font) {
  // All five results are made before the loop starts; the loop only picks the first failure in
  // this order. Sizes and angles may be negative down to the same limit, but the weight starts at
  // 0.
  for (auto ok :
       {in_range("height", "高度", font.height, -kMaxFontSize, kMaxFontSize),
        in_range("width", "宽度", font.width, -kMaxFontSize, kMaxFontSize),
        in_range("escapement", "倾角", font.escapement, -kMaxFontAngle, kMaxFontAngle),
        in_range("orientation", "字符倾角", font.orientation, -kMaxFontAngle, kMaxFontAngle),
        in_range("weight", "粗细", font.weight, 0, kMaxFontWeight)}) {
    if (!ok) return ok;
  }
  return Ok{};
}

Result<forms::FormSection> read_program_forms(const image::ProgramImage& image) {
  const image::Section* form = image.find(image::kFormName);
  const image::Section* code = image.find(image::kCodeName);
  if (!form || !code) {
    return make_error("the image has no form or no code section", "程序映像没有窗口数据段或代码段");
  }
  auto forms = forms::read_form_section(form->data);
  if (!forms) return forms.error();
  // Library numbers are 1-based, so this count is itself the highest number a unit type may name.
  const auto libraries = static_cast<std::uint32_t>(image.libraries.size());
  std::set<std::uint32_t> form_ids;
  for (const auto& f : forms->forms) {
    // Windows are found by form identifier: a second form of the same one
    // could never be opened.
    if (!form_ids.insert(f.id).second) {
      return make_error("form " + hex8_text(f.id) + " stands twice in the form data",
                        "窗口 " + hex8_text(f.id) + " 在窗口数据中出现两次");
    }
    // The first failing form ends the check, and the caller then gets the error and no forms at
    // all.
    if (auto ok = check_units(f, libraries, code->data.size()); !ok) return ok.error();
  }
  // The section that was checked is the one handed back, so the caller need not parse the data
  // again.
  return forms;
}

}  // namespace kv::runtime
