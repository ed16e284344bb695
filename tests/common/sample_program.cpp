// Builds the sample program image.
#include "tests/common/sample_program.h"

#include <stdexcept>

#include "base/bytes.h"
#include "codegen/program_assembly.h"
#include "codegen/routine_builder.h"

namespace kv::emu {
namespace {

std::vector<std::uint8_t> sample_pool(SampleConstants& c) {
  ByteWriter w;
  auto text = [&](std::uint32_t& at, std::string_view s) {
    at = static_cast<std::uint32_t>(w.size());
    w.cstring(s);
  };
  auto number = [&](std::uint32_t& at, double v) {
    at = static_cast<std::uint32_t>(w.size());
    w.f64(v);
  };
  text(c.hint, "Press ESC to close this window");
  number(c.d77_9, 77.9);
  number(c.dminus1_5, -1.5);
  text(c.four, "abcd");
  text(c.seven, "efghijk");
  text(c.empty, "");
  text(c.kernel32, "kernel32.dll");
  text(c.qpf, "QueryPerformanceFrequency");
  text(c.qpc, "QueryPerformanceCounter");
  text(c.wow64, "IsWow64Process");
  return w.take();
}

}  // namespace

void emit_open_window_routine(codegen::CodeBuilder& cb, const SampleConstants&) {
  using codegen::Argument;
  codegen::RoutineBuilder r(cb);
  r.begin();
  const Argument open[] = {Argument::window(kDisplayForm, kDisplayWindowUnit),
                           Argument::omitted_argument(), Argument::logical(true)};
  r.command(abi::kCommandOpenWindow, open);
  r.end();
}

SampleProgram build_sample_program(
    const std::function<void(codegen::CodeBuilder&, const SampleConstants&)>& extra) {
  SampleProgram p;
  std::vector<std::uint8_t> pool = sample_pool(p.constants);

  image::ProgramParts parts;
  parts.const_pool = std::move(pool);
  parts.form_data = {0, 0, 0, 0};
  parts.start_form = kEditorForm;
  for (std::uint32_t name : {p.constants.qpf, p.constants.qpc, p.constants.wow64}) {
    parts.dll_functions.push_back({p.constants.kernel32, name});
  }
  parts.emit_routines = [&](codegen::CodeBuilder& cb) {
    // Start-up routine at code offset 0: calls an empty routine, returns 0.
    codegen::RoutineBuilder startup(cb);
    codegen::RoutineBuilder empty(cb);
    p.startup = startup.begin();
    startup.call(empty.label());
    cb.mov(codegen::x86::eax, codegen::Imm32::number(0));
    startup.return_from();
    startup.end();
    p.empty_routine = empty.begin();
    empty.end();
    image::emit_support_routines(cb);
    p.zero_fill = cb.label_offset(cb.zero_fill_helper());
    if (extra) extra(cb, p.constants);
    return startup.label();
  };
  auto assembled = image::assemble_program(parts);
  if (!assembled) throw std::runtime_error(assembled.error().message);
  p.image = std::move(assembled->image);
  p.code = std::move(assembled->code);
  p.bytes = std::move(assembled->written.bytes);
  return p;
}

}  // namespace kv::emu
