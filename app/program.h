// The whole program image of the application: the constant pool with the
// logo pictures, the two forms bound to the routines where the code builder
// placed them, the help section, the code with its relocation entries, the
// var section and the identifier-site lists.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/handlers.h"
#include "base/result.h"
#include "codegen/program_assembly.h"

namespace kv::program {

struct BuiltProgram {
  image::AssembledProgram assembled;
  handlers::RoutineOffsets routines;
};

// `pictures`: the logo files in pool order; `background_png`: the
// display window's background picture.
Result<BuiltProgram> build_program(std::span<const std::vector<std::uint8_t>> pictures,
                                   std::span<const std::uint8_t> background_png);

}  // namespace kv::program
