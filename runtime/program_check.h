// What the runtime checks of a program image before any of its code runs:
// that each library reference names a library that is here in a version
// that serves it, and that the form data reads and binds its events to
// routines inside the code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/forms_model.h"
#include "image/program_image.h"
#include "image/result.h"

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

// Reads the form section and checks what the runtime relies on: both a
// window unit and its controls have kinds this runtime builds (library
// numbers within the references), and every event binding names a code
// offset inside the code section.
Result<forms::FormSection> read_program_forms(const image::ProgramImage& image);

}  // namespace kv::runtime
