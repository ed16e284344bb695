// Writes the program images that seed the image fuzz targets: the sample
// program of the emulator tests, and a whole image around the build's real
// constant pool and form data (as the layers test assembles it).
//
// Usage: write_seeds CONST_SECTION FORM_SECTION OUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/constants.h"
#include "codegen/program_assembly.h"
#include "codegen/routine_builder.h"
#include "tests/common/sample_program.h"

namespace {

// Writes two images into the output directory: sample.img from the emulator tests' builder, and
// program.img assembled around the constant and form sections named on the command line. The exit
// code is 2 for a wrong argument count, 1 when a check or a write fails, and 0 otherwise.
std::vector<std::uint8_t> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error; main tests for that.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_all(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_seeds CONST_SECTION FORM_SECTION OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[3];
  std::filesystem::create_directories(out);
  if (!write_all(out / "sample.img",
                 kv::emu::build_sample_program(kv::emu::emit_open_window_routine).bytes)) {
    return 1;
  }

  kv::image::ProgramParts parts;
  parts.const_pool = read_all(argv[1]);
  parts.form_data = read_all(argv[2]);
  // Covers both an unreadable path and a file of no bytes, since read_all returns the same for
  // each.
  if (parts.const_pool.empty() || parts.form_data.empty()) {
    std::fprintf(stderr, "write_seeds: %s or %s is missing or empty\n", argv[1], argv[2]);
    return 1;
  }
  parts.start_form = kv::emu::kEditorForm;
  // The offsets come from the constants compiled into this tool, not from the file just read, so
  // the constant section given must have the same layout.
  const auto library = *kv::constants::const_offset(kv::constants::kKernel32);
  for (auto name : {kv::constants::kQueryPerformanceFrequency,
                    kv::constants::kQueryPerformanceCounter, kv::constants::kIsWow64Process}) {
    parts.dll_functions.push_back({library, *kv::constants::const_offset(name)});
  }
  // The smallest start-up that assembles here: it returns 0 and calls nothing. The returned label
  // tells the assembler which routine is the start-up.
  parts.emit_routines = [](kv::codegen::CodeBuilder& cb) {
    kv::codegen::RoutineBuilder startup(cb);
    startup.begin();
    cb.mov(kv::codegen::x86::eax, kv::codegen::Imm32::number(0));
    startup.return_from();
    startup.end();
    kv::image::emit_support_routines(cb);
    return startup.label();
  };
  auto program = kv::image::assemble_program(parts);
  if (!program) {
    std::fprintf(stderr, "write_seeds: %s\n", program.error().message.c_str());
    return 1;
  }
  return write_all(out / "program.img", program->written.bytes) ? 0 : 1;
}
