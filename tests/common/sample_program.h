// A small but complete program image for the tests, built with the real
// code builder and writer: a const pool with the texts and numbers the
// tests need, empty form and help data, the support routines, the
// start-up routine, routines a test adds, the entry sequence and the
// service stubs, a var section and the identifier-site lists.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/window_tables.h"
#include "codegen/code_builder.h"
#include "image/program_image.h"

namespace kv::emu {

// Const offsets of the sample pool.
struct SampleConstants {
  std::uint32_t hint = 0;       // a text for the message box
  std::uint32_t four = 0;       // "abcd"
  std::uint32_t seven = 0;      // "efghijk"
  std::uint32_t d77_9 = 0;      // 77.9
  std::uint32_t dminus1_5 = 0;  // -1.5
  std::uint32_t empty = 0;      // the empty text
  std::uint32_t kernel32 = 0, qpf = 0, qpc = 0, wow64 = 0;
};

struct SampleProgram {
  std::vector<std::uint8_t> bytes;  // the written image
  image::ProgramImage image;
  codegen::CodeOutput code;
  SampleConstants constants;
  std::uint32_t startup = 0;  // code offsets
  std::uint32_t empty_routine = 0;
  std::uint32_t zero_fill = 0;
};

// The program's own form identifiers, from the window tables.
using window_tables::kDisplayForm;
using window_tables::kDisplayWindowUnit;
using window_tables::kEditorForm;

// An extra routine that opens the display window (command 0x320): it puts
// a window argument, and so a group 4 site, into the program.
void emit_open_window_routine(codegen::CodeBuilder& cb, const SampleConstants& constants);

// `extra` emits the test's own routines after the support routines.
SampleProgram build_sample_program(
    const std::function<void(codegen::CodeBuilder&, const SampleConstants&)>& extra = {});

}  // namespace kv::emu
