// Assembles a program image from its parts.
#include "codegen/program_assembly.h"

#include <string>
#include <utility>

namespace kv::image {
namespace {

Section stored_section(std::string_view name, std::uint32_t flags, std::vector<std::uint8_t> data) {
  Section s;
  s.name = std::string(name);
  s.flags = flags;
  s.memory_size = static_cast<std::uint32_t>(data.size());
  s.data = std::move(data);
  return s;
}

}  // namespace

void emit_support_routines(codegen::CodeBuilder& cb) {
  cb.emit_zero_fill_helper();
  cb.emit_truncate_helper();
  cb.emit_text_length_helper();
  cb.emit_text_join_helper();
}

Result<codegen::CodeOutput> emit_program_code(const RoutineEmitter& emit_routines,
                                              std::uint32_t start_form) {
  if (!emit_routines) return make_error("program assembly: no routines to emit");
  codegen::CodeBuilder cb;
  auto startup = emit_routines(cb);
  if (!startup) return startup.error();
  // The entry calls one plain return routine first and hands the runtime
  // the address of the second, which stands right before the entry point.
  const codegen::Label early_return = cb.emit_return_routine();
  const codegen::Label init_routine = cb.emit_return_routine();
  cb.emit_entry(early_return, init_routine, *startup, start_form);
  cb.emit_service_stubs();
  return cb.finish();
}

Result<AssembledProgram> assemble_program(const ProgramParts& parts) {
  auto code = emit_program_code(parts.emit_routines, parts.start_form);
  if (!code) return code.error();
  return assemble_image(parts, std::move(code.value()));
}

Result<AssembledProgram> assemble_image(const ProgramParts& parts, codegen::CodeOutput code) {
  AssembledProgram out;
  out.code = std::move(code);
  ProgramImage& img = out.image;
  img.libraries = standard_libraries();
  img.entry = out.code.entry;
  img.dll_functions = parts.dll_functions;
  img.sections.push_back(stored_section(kConstName, kFlagPresent, parts.const_pool));
  img.sections.push_back(stored_section(kFormName, kFlagPresent, parts.form_data));
  img.sections.push_back(
      stored_section(kHelpName, kFlagPresent, std::vector<std::uint8_t>(kHelpSize, 0)));
  Section code_section = stored_section(kCodeName, kFlagPresent | kFlagCode, out.code.code);
  code_section.relocations = out.code.relocations;
  img.sections.push_back(std::move(code_section));
  Section var;
  var.name = std::string(kVarName);
  var.flags = kFlagPresent | kFlagVar;
  var.memory_size = kVarSize;
  var.stored = false;
  img.sections.push_back(std::move(var));
  EncodedSites sites = encode_identifier_sites(out.code.sites);
  img.sections.push_back(
      stored_section(kIdentifierSitesName, kFlagPresent, std::move(sites.stored)));
  img.tail = std::move(sites.overflow);

  auto written = write_image(img);
  if (!written) return written.error();
  out.written = std::move(written.value());
  return out;
}

}  // namespace kv::image
