// Ready-made emulator setups for tests of compiled code: one routine built
// into the sample program and loaded into a fresh fake runtime, or one of
// the support routines ready to be called with registers set by the test.
// A build or load failure throws, which fails the test that asked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "codegen/routine_builder.h"
#include "tests/common/sample_program.h"
#include "tests/emu/fake_runtime.h"

namespace kv::emu {

// Declares the routine's locals, then calls begin() and emits the body;
// the fixture adds the epilogue.
using RoutineBody = std::function<void(codegen::RoutineBuilder&, const SampleConstants&)>;

struct LoadedRoutine {
  FakeRuntime rt;
  SampleProgram program;
  std::uint32_t routine = 0;  // code offset
  Status run() { return rt.run_routine(routine); }
};
std::unique_ptr<LoadedRoutine> load_routine(const RoutineBody& body,
                                            std::uint32_t routine_identifier = 0x04000001);

struct LoadedHelper {
  FakeRuntime rt;
  std::uint32_t address = 0;
};
std::unique_ptr<LoadedHelper> load_helper(codegen::Label (codegen::CodeBuilder::*helper)() const);

}  // namespace kv::emu
