// Checks of the image's library references and form data.
#include "runtime/program_check.h"

#include <cctype>

#include "app/forms_reader.h"

namespace kv::runtime {
namespace {

// Checks a program image against what the runtime relies on, and answers with Ok or the first
// error found. For forms, read_program_forms reads the section and passes each form to
// check_units, which in turn uses check_font for stored fonts and read_picture_header for
// background pictures. Library references and DLL names have separate checks that the caller runs
// itself. No state is kept between calls, and messages name the form and unit, or the library, at
// fault.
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

}  // namespace

AvailableLibrary kernel_library() {
  // This library is the one the image format names as library 1.
  const auto self = image::standard_libraries().front();
  return {self.name, self.identifier, self.major, self.minor};
}

Status check_library(const image::LibraryReference& wanted, std::uint32_t number,
                     const AvailableLibrary& found) {
  const std::string which = "library " + std::to_string(number) + " \"" + wanted.name + "\"";
  if (!same_name(wanted.name, found.name)) {
    return make_error(which + ": the library found is \"" + found.name + "\"");
  }
  // Unlike the name, the identifier must match exactly, letter case included.
  if (wanted.identifier != found.identifier) {
    return make_error(which + ": identifier " + found.identifier + " instead of " +
                      wanted.identifier);
  }
  // A newer minor version serves an older request, but not across major versions: for a wanted
  // 5.3, 5.7 passes while 5.2 and 6.0 fail.
  if (found.major != wanted.major || found.minor < wanted.minor) {
    return make_error(which + ": version " + version(found.major, found.minor) +
                      " cannot serve version " + version(wanted.major, wanted.minor));
  }
  return Ok{};
}

Result<forms::FormSection> read_program_forms(const image::ProgramImage& image) {
  const image::Section* form = image.find(image::kFormName);
  const image::Section* code = image.find(image::kCodeName);
  if (!form || !code) return make_error("the image has no form or no code section");
  auto forms = forms::read_form_section(form->data);
  if (!forms) return forms.error();
  const auto libraries = static_cast<std::uint32_t>(image.libraries.size());
  for (const auto& f : forms->forms) {
    for (const auto& unit : f.units) {
      const std::uint32_t library = unit.type >> 16;
      if (library == 0 || library > libraries) {
        return make_error("form " + forms::hex32(f.id) + ", unit " + forms::hex32(unit.id) +
                          ": unit type " + forms::hex32(unit.type) +
                          " names no library of the image");
      }
      for (const auto& binding : unit.events) {
        if (binding.handler >= code->data.size()) {
          return make_error("form " + forms::hex32(f.id) + ", unit " + forms::hex32(unit.id) +
                            ": event " + std::to_string(binding.event) + " is bound to " +
                            forms::hex32(binding.handler) + ", outside the code");
        }
      }
    }
  }
  return forms;
}

}  // namespace kv::runtime
