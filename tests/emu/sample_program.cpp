// Builds the sample program image.
#include "tests/emu/sample_program.h"

#include <stdexcept>

#include "image/bytes.h"
#include "image/image_writer.h"
#include "image/routine_builder.h"

namespace kv::emu {
namespace {

// Assembles a complete image around a small constant pool. The pool comes first, because writing
// it fills in the offsets that the import list and the emitted routines use. The routines are
// emitted from a callback during assembly, which also records their code offsets in the returned
// program. A failed assembly throws.
std::vector<std::uint8_t> sample_pool(SampleConstants& c) {
  ByteWriter w;
  auto text = [&](std::uint32_t& at, std::string_view s) {
    // The offset is taken before the write, so it names the first byte; the hint, written into an
    // empty pool, gets 0.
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

image::Section stored_section(std::string name, std::uint32_t flags,
                              std::vector<std::uint8_t> data) {
  image::Section s;
  s.name = std::move(name);
  s.flags = flags;
  s.memory_size = static_cast<std::uint32_t>(data.size());
  s.data = std::move(data);
  return s;
}

}  // namespace

// Has the signature of build_sample_program's extra parameter, so it can be passed there directly;
// it needs no constants.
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

  codegen::CodeBuilder cb;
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
  cb.emit_zero_fill_helper();
  cb.emit_truncate_helper();
  cb.emit_text_length_helper();
  cb.emit_text_join_helper();
  if (extra) extra(cb, p.constants);
  const auto early_return = cb.emit_return_routine();
  const auto init_routine = cb.emit_return_routine();
  cb.emit_entry(early_return, init_routine, startup.label(), kEditorForm);
  cb.emit_service_stubs();
  auto code = cb.finish();
  if (!code) throw std::runtime_error(code.error().message);
  p.code = std::move(code.value());

  image::ProgramImage& img = p.image;
  img.libraries = image::standard_libraries();
  img.entry = p.code.entry;
  for (std::uint32_t name : {p.constants.qpf, p.constants.qpc, p.constants.wow64}) {
    img.dll_functions.push_back({p.constants.kernel32, name});
  }
  img.sections.push_back(stored_section("const", image::kFlagPresent, std::move(pool)));
  img.sections.push_back(stored_section("form", image::kFlagPresent, {0, 0, 0, 0}));
  img.sections.push_back(
      stored_section("help", image::kFlagPresent, std::vector<std::uint8_t>(56, 0)));
  auto code_section = stored_section("code", image::kFlagPresent | image::kFlagCode, p.code.code);
  code_section.relocations = p.code.relocations;
  img.sections.push_back(std::move(code_section));
  image::Section var;
  var.name = "var";
  var.flags = image::kFlagPresent | image::kFlagVar;
  var.memory_size = 4;
  var.stored = false;
  img.sections.push_back(std::move(var));
  auto sites = image::encode_identifier_sites(p.code.sites);
  img.sections.push_back(stored_section("@reloc1", image::kFlagPresent, std::move(sites.stored)));
  img.tail = std::move(sites.overflow);

  auto written = image::write_image(img);
  if (!written) throw std::runtime_error(written.error().message);
  p.bytes = std::move(written->bytes);
  return p;
}

}  // namespace kv::emu
