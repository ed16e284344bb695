// Puts a whole program image together from what the other layers make: the
// constant pool, the form data, the routines the caller emits, and the
// DLL-function table. The code section gets the caller's routines (the
// start-up routine at code offset 0, the support routines where the caller
// puts them), then the two plain return routines, the entry sequence and the
// service stubs; the sections follow in the order the runtime expects
// (const, form, help, code, var, @reloc1).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codegen/code_builder.h"
#include "image/image_writer.h"
#include "image/program_image.h"
#include "base/result.h"

namespace kv::image {

// Emits the start-up routine first (it must land at code offset 0), then
// the program's other routines and the support routines (see
// emit_support_routines); gives the start-up routine's label.
using RoutineEmitter = std::function<Result<codegen::Label>(codegen::CodeBuilder&)>;

struct ProgramParts {
  std::vector<std::uint8_t> const_pool;
  std::vector<std::uint8_t> form_data;
  std::vector<DllFunction> dll_functions;  // const offsets of library and function names
  std::uint32_t start_form = 0;            // form identifier of the start-up window
  RoutineEmitter emit_routines;
};

struct AssembledProgram {
  ProgramImage image;
  codegen::CodeOutput code;
  WrittenImage written;
};

inline constexpr std::uint32_t kHelpSize = 56;  // the help section: zero bytes
inline constexpr std::uint32_t kVarSize = 4;    // one 32-bit global

// The zero-fill, truncating conversion, text-length and text-join helpers.
void emit_support_routines(codegen::CodeBuilder& cb);

// The code section alone: the routines, the two plain return routines, the
// entry sequence and the service stubs.
Result<codegen::CodeOutput> emit_program_code(const RoutineEmitter& emit_routines,
                                              std::uint32_t start_form);

// The image from its parts and code that emit_program_code made; for data
// (the form data) that needs to know where the routines landed.
Result<AssembledProgram> assemble_image(const ProgramParts& parts, codegen::CodeOutput code);

// Both steps with parts.emit_routines.
Result<AssembledProgram> assemble_program(const ProgramParts& parts);

}  // namespace kv::image
