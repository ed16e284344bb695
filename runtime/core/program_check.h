// What the runtime checks of a program image before any of its code runs:
// that each library reference names a library that is here in a version
// that serves it, that each DLL function's library is a plain file name of
// the system folder, and that the form data reads, binds its events to
// routines inside the code, and holds nothing the runtime would build wrong
// (a form or unit identifier twice, a font out of range, a background
// picture that no decoder takes or that exceeds the picture bound).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/forms/forms_model.h"
#include "image/program_image.h"

namespace kv::runtime {

// A support library as it is at hand: its name, identifier and version.
struct AvailableLibrary {
  std::string name;
  std::string identifier;
  std::uint32_t major = 0, minor = 0;
};

// The kernel library's own description (library 1 of every image).
AvailableLibrary kernel_library();

// Library reference `number` (1-based) against the library found for it:
// same name (letter case free) and identifier, same major version and at
// least the minor version asked for.
Status check_library(const image::LibraryReference& wanted, std::uint32_t number,
                     const AvailableLibrary& found);

// The library of a DLL function is loaded from the system folder only, so
// its name must be a plain file name there: letters, digits, '_', '-' and
// '.', not starting with '.', at most kMaxDllLibraryName characters.
inline constexpr std::size_t kMaxDllLibraryName = 64;
Status check_dll_library(std::string_view name);

// The range of a stored font's values that the runtime builds: heights and
// widths in pixels, escapement and orientation in tenths of a degree, the
// weight as Windows counts it.
inline constexpr std::int32_t kMaxFontSize = 1000;
inline constexpr std::int32_t kMaxFontAngle = 3600;
inline constexpr std::int32_t kMaxFontWeight = 1000;
Status check_font(const forms::LogFont& font);

// Reads the form section and checks what the runtime relies on: form
// identifiers and, within a form, unit identifiers each once; both a window
// unit and its controls have kinds this runtime builds (library numbers
// within the references); every event binding names a code offset inside
// the code section; every stored font within range; every background
// picture readable (read_picture_header).
Result<forms::FormSection> read_program_forms(const image::ProgramImage& image);

}  // namespace kv::runtime
