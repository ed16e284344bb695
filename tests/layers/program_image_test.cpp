// The layers meet: the constant pool and the form data of the application
// go into a program image beside the code builder's routines. The image
// reads back with its sections where the runtime looks for them, the DLL
// table names the pool's texts, kvtool lists its windows and extracts its
// pictures, and the emulator runs its entry to the exit service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/constants.h"
#include "app/forms_reader.h"
#include "app/forms_writer.h"
#include "app/window_tables.h"
#include "assets/generator/generator.h"
#include "image/image_reader.h"
#include "image/program_assembly.h"
#include "image/routine_builder.h"
#include "tests/assets/test_files.h"
#include "tests/common/kvtool_run.h"
#include "tests/emu/fake_runtime.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using forms::kDisplayFillHandler;
using forms::kDisplayForm;
using forms::kDisplayWindowUnit;
using forms::kEditorCreatedHandler;
using forms::kEditorForm;
using forms::kEditorWindowUnit;
using forms::kGenerateHandler;

struct BuiltProgram {
  std::vector<std::uint8_t> background;
  std::vector<std::vector<std::uint8_t>> pictures;
  image::AssembledProgram program;
};

// Built once: the pool alone is 0xD428C bytes.
const BuiltProgram& built() {
  static const BuiltProgram b = [] {
    BuiltProgram out;
    out.background = test::read_bytes(test::source_path("assets/display-background.png"));
    out.pictures = test::committed_pictures();
    auto pool = constants::build_pool(out.pictures);
    auto forms = forms::build_form_section(out.background);
    if (!pool || !forms) throw std::runtime_error("pool or forms refused");
    auto form_bytes = forms::write_form_section(*forms);
    if (!form_bytes) throw std::runtime_error(form_bytes.error().message);

    image::ProgramParts parts;
    parts.const_pool = std::move(pool.value());
    parts.form_data = std::move(form_bytes.value());
    parts.start_form = kEditorForm;
    const auto library = *constants::const_offset(constants::kKernel32);
    for (auto name : {constants::kQueryPerformanceFrequency, constants::kQueryPerformanceCounter,
                      constants::kIsWow64Process}) {
      parts.dll_functions.push_back({library, *constants::const_offset(name)});
    }
    parts.emit_routines = [](codegen::CodeBuilder& cb) {
      codegen::RoutineBuilder startup(cb);
      startup.begin();
      cb.mov(codegen::x86::eax, codegen::Imm32::number(0));
      startup.return_from();
      startup.end();
      image::emit_support_routines(cb);
      return startup.label();
    };
    auto program = image::assemble_program(parts);
    if (!program) throw std::runtime_error(program.error().message);
    out.program = std::move(program.value());
    return out;
  }();
  return b;
}

TEST(ProgramImage, SectionsLieWhereTheRuntimeLooksAndTheDllTableNamesThePoolTexts) {
  const auto& b = built();
  auto read = image::read_image(b.program.written.bytes);
  ASSERT_TRUE(read) << read.error().message;
  const auto& layout = read->layout;
  // Header with three DLL functions, the two library references, then the
  // const section's header and data, and the form section right after.
  EXPECT_EQ(layout.libraries_offset, 0x70u);
  EXPECT_EQ(layout.role_offsets[0], 0xE6u);
  EXPECT_EQ(layout.sections[0].data_offset, 0x11Eu);
  EXPECT_EQ(layout.role_offsets[1], 0xD43AAu);
  EXPECT_EQ(layout.sections[1].data_offset, 0xD43E2u);

  const auto& img = read->image;
  ASSERT_EQ(img.dll_functions.size(), 3u);
  std::vector<std::string> names;
  for (const auto& f : img.dll_functions) {
    auto library = image::const_text(img, f.library_name);
    auto function = image::const_text(img, f.function_name);
    ASSERT_TRUE(library && function);
    EXPECT_EQ(*library, "kernel32.dll");
    names.push_back(*function);
  }
  EXPECT_THAT(names, ElementsAre("QueryPerformanceFrequency", "QueryPerformanceCounter",
                                 "IsWow64Process"));
  EXPECT_EQ(img.dll_functions[0].library_name, 0xD423Eu);
  EXPECT_EQ(img.dll_functions[2].function_name, 0xD427Du);

  // The form data reads back from the image: the display window carries the
  // background picture, the button and the display window their handlers.
  auto forms = forms::read_form_section(img.find(image::kFormName)->data);
  ASSERT_TRUE(forms) << forms.error().message;
  ASSERT_NE(forms->window(kDisplayForm), nullptr);
  constexpr std::uint32_t kButton1 = 0x160121FE;
  EXPECT_EQ(forms->handler(kEditorForm, kButton1, 0), kGenerateHandler);
  EXPECT_EQ(forms->handler(kDisplayForm, kDisplayWindowUnit, 0), kDisplayFillHandler);
  EXPECT_EQ(forms->handler(kEditorForm, kEditorWindowUnit, 0), kEditorCreatedHandler);

  // And so do the pictures of the pool.
  auto pictures = constants::pool_pictures(img.find(image::kConstName)->data);
  ASSERT_TRUE(pictures) << pictures.error().message;
  ASSERT_EQ(pictures->size(), b.pictures.size());
  for (std::size_t i = 0; i < b.pictures.size(); ++i) {
    EXPECT_TRUE(std::ranges::equal((*pictures)[i], b.pictures[i])) << "picture " << i + 1;
  }
}

TEST(ProgramImage, KvtoolListsTheWindowsAndExtractsThePictures) {
  const auto& b = built();
  const std::string path = test::write_temp_file("kv-layers-image.bin", b.program.written.bytes);
  const auto [status, listing] = test::run_kvtool("image inspect " + path);
  EXPECT_EQ(status, 0) << listing;
  // Units of both windows appear, by name and identifier.
  for (const char* expected : {"标签18", "0x160124C1", "透明标签24", "Arial Narrow", "选择列表框2"}) {
    EXPECT_THAT(listing, HasSubstr(expected));
  }

  const auto dir = std::filesystem::temp_directory_path() / "kv-layers-pictures";
  std::filesystem::remove_all(dir);
  const auto [pstatus, poutput] = test::run_kvtool("const pictures " + path + " " + dir.string());
  ASSERT_EQ(pstatus, 0) << poutput;
  EXPECT_EQ(test::read_bytes((dir / art::logo_file(26)).string()), b.pictures[25]);
}

TEST(ProgramImage, EntryRunsFromInitialisationToExitInTheEmulator) {
  const auto& b = built();
  emu::FakeRuntime rt;
  auto load = rt.load(b.program.written.bytes);
  ASSERT_TRUE(load) << load.error().message;
  auto run = rt.run_entry();
  ASSERT_TRUE(run) << run.error().message;
  std::vector<abi::Service> order;
  for (const auto& c : rt.calls()) order.push_back(c.service);
  EXPECT_THAT(order, ElementsAre(abi::Service::kInitialise, abi::Service::kStartWindow,
                                 abi::Service::kMessageLoop, abi::Service::kExit));
  EXPECT_THAT(rt.calls()[1].words, ElementsAre(kEditorForm));
  EXPECT_EQ(rt.exit_code(), 0u);
  EXPECT_THAT(rt.problems(), IsEmpty());
}

}  // namespace
}  // namespace kv
