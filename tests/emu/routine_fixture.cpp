// Emulator fixtures for single routines.
#include "tests/emu/routine_fixture.h"

#include <stdexcept>

namespace kv::emu {

// Wraps the code under test in a sample program, loads the written bytes into a new FakeRuntime,
// and returns both in one heap object the caller owns. A refused load throws the loader's own
// message.
std::unique_ptr<LoadedRoutine> load_routine(const RoutineBody& body,
                                            std::uint32_t routine_identifier) {
  auto l = std::make_unique<LoadedRoutine>();
  l->program = build_sample_program([&](codegen::CodeBuilder& cb, const SampleConstants& c) {
    codegen::RoutineBuilder r(cb, routine_identifier);
    body(r, c);
    r.end();
    l->routine = cb.label_offset(r.label());
  });
  if (auto s = l->rt.load(l->program.bytes, l->program.code.rdtsc_sites); !s) {
    throw std::runtime_error(s.error().message);
  }
  return l;
}

std::unique_ptr<LoadedHelper> load_helper(codegen::Label (codegen::CodeBuilder::*helper)() const) {
  auto h = std::make_unique<LoadedHelper>();
  std::uint32_t offset = 0;
  const SampleProgram p =
      build_sample_program([&](codegen::CodeBuilder& cb, const SampleConstants&) {
        // The extra code runs after the support routines are emitted, so a helper emitted among
        // them already has a code offset here.
        offset = cb.label_offset((cb.*helper)());
      });
  if (auto s = h->rt.load(p.bytes); !s) throw std::runtime_error(s.error().message);
  h->address = h->rt.code_address(offset);
  return h;
}

}  // namespace kv::emu
