// Builds the program image: code first, so that the form data binds the
// events to the offsets the code builder decided.
#include "app/program.h"

#include "app/constants.h"
#include "app/window_tables.h"
#include "image/forms/forms_writer.h"

namespace kv::program {

Result<BuiltProgram> build_program(std::span<const std::vector<std::uint8_t>> pictures,
                                   std::span<const std::uint8_t> background_png) {
  BuiltProgram out;
  auto code = image::emit_program_code(
      [&](codegen::CodeBuilder& cb) { return handlers::emit_routines(cb, out.routines); },
      window_tables::kEditorForm);
  if (!code) return code.error();

  image::ProgramParts parts;
  auto pool = constants::build_pool(pictures);
  if (!pool) return pool.error();
  parts.const_pool = std::move(pool.value());
  auto forms = window_tables::build_form_section(background_png, out.routines.event_handlers());
  if (!forms) return forms.error();
  auto form_data = forms::write_form_section(*forms);
  if (!form_data) return form_data.error();
  parts.form_data = std::move(form_data.value());
  parts.start_form = window_tables::kEditorForm;
  const auto library = constants::const_offset(constants::kKernel32);
  for (auto name : {constants::kQueryPerformanceFrequency, constants::kQueryPerformanceCounter,
                    constants::kIsWow64Process}) {
    const auto function = constants::const_offset(name);
    if (!library || !function) return make_error("program: DLL names missing from the pool");
    parts.dll_functions.push_back({*library, *function});
  }
  auto assembled = image::assemble_image(parts, std::move(code.value()));
  if (!assembled) return assembled.error();
  out.assembled = std::move(assembled.value());
  return out;
}

}  // namespace kv::program
