// The layers meet: the constant pool and the form data of the application
// go into a program image beside the code builder's routines. The image
// reads back with its sections where the runtime looks for them, the DLL
// table names the pool's texts, kvtool lists its windows and extracts its
// pictures, and the emulator runs its entry to the exit service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/constants.h"
#include "app/program.h"
#include "app/window_tables.h"
#include "assets/generator/generator.h"
#include "image/forms/forms_reader.h"
#include "image/forms/forms_writer.h"
#include "image/image_reader.h"
#include "tests/common/kvtool_run.h"
#include "tests/common/test_files.h"
#include "tests/emu/fake_runtime.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using window_tables::kDisplayForm;
using window_tables::kDisplayWindowUnit;
using window_tables::kEditorForm;
using window_tables::kEditorWindowUnit;

struct BuiltProgram {
  std::vector<std::uint8_t> background;
  std::vector<std::vector<std::uint8_t>> pictures;
  program::BuiltProgram built;
  const image::AssembledProgram& program() const { return built.assembled; }
};

// Built once: the pool alone is 0xD428C bytes.
const BuiltProgram& built() {
  static const BuiltProgram b = [] {
    BuiltProgram out;
    out.background = test::read_bytes(test::source_path("assets/display-background.png"));
    out.pictures = test::committed_pictures();
    auto program = program::build_program(out.pictures, out.background);
    if (!program) throw std::runtime_error(program.error().message);
    out.built = std::move(program.value());
    return out;
  }();
  return b;
}

TEST(ProgramImage, SectionsLieWhereTheRuntimeLooksAndTheDllTableNamesThePoolTexts) {
  const auto& b = built();
  auto read = image::read_image(b.program().written.bytes);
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
  EXPECT_THAT(
      names, ElementsAre("QueryPerformanceFrequency", "QueryPerformanceCounter", "IsWow64Process"));
  EXPECT_EQ(img.dll_functions[0].library_name, 0xD423Eu);
  EXPECT_EQ(img.dll_functions[2].function_name, 0xD427Du);

  // The form data reads back from the image: the display window carries the
  // background picture, the button and the display window their handlers.
  auto forms = forms::read_form_section(img.find(image::kFormName)->data);
  ASSERT_TRUE(forms) << forms.error().message;
  ASSERT_NE(forms->window(kDisplayForm), nullptr);
  const auto button = window_tables::control_identifier(kEditorForm, "按钮1");
  ASSERT_TRUE(button.has_value());
  const auto& routines = b.built.routines;
  EXPECT_EQ(forms->handler(kEditorForm, *button, 0), routines.generate);
  EXPECT_EQ(forms->handler(kDisplayForm, kDisplayWindowUnit, 0), routines.display_fill);
  EXPECT_EQ(forms->handler(kEditorForm, kEditorWindowUnit, 0), routines.editor_created);

  // And so do the pictures of the pool.
  auto pictures = constants::pool_pictures(img.find(image::kConstName)->data);
  ASSERT_TRUE(pictures) << pictures.error().message;
  ASSERT_EQ(pictures->size(), b.pictures.size());
  for (std::size_t i = 0; i < b.pictures.size(); ++i) {
    EXPECT_TRUE(std::ranges::equal((*pictures)[i], b.pictures[i])) << "picture " << i + 1;
  }
}

// The delivered image's layout, figure by figure. The form data is 37,273
// bytes, so everything after the form section lies where it would with the
// texts as the program states them; the code section's own figures are the
// code builder's.
TEST(ProgramImage, LayoutFigures) {
  const auto& b = built();
  auto read = image::read_image(b.program().written.bytes);
  ASSERT_TRUE(read) << read.error().message;
  const auto& layout = read->layout;
  const auto& img = read->image;

  struct SectionFigures {
    const char* name;
    std::uint32_t header, data, flags, memory_size, stored_size, relocations;
  };
  const SectionFigures want[] = {
      {"const", 0xE6, 0x11E, 0x1, 0xD428C, 0xD428C, 0},
      {"form", 0xD43AA, 0xD43E2, 0x1, 0x9199, 0x9199, 0},
      {"help", 0xDD57B, 0xDD5B3, 0x1, 0x38, 0x38, 0},
      {"code", 0xDD5EB, 0xDDA5B, 0x5, 0x2377, 0x2377, 270},
      {"var", 0xDFDD2, image::kNone, 0x13, 4, 0, 0},
      {"@reloc1", 0xDFE0A, 0xDFE42, 0x1, 0x624, 0x624, 0},
  };
  ASSERT_EQ(img.sections.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& w = want[i];
    const auto& sec = img.sections[i];
    EXPECT_EQ(sec.name, w.name);
    EXPECT_EQ(layout.sections[i].header_offset, w.header) << w.name;
    EXPECT_EQ(layout.sections[i].data_offset, w.data) << w.name;
    EXPECT_EQ(sec.flags, w.flags) << w.name;
    EXPECT_EQ(sec.memory_size, w.memory_size) << w.name;
    EXPECT_EQ(sec.stored ? sec.data.size() : 0u, w.stored_size) << w.name;
    EXPECT_EQ(sec.relocations.size(), w.relocations) << w.name;
  }
  EXPECT_THAT(layout.role_offsets,
              ElementsAre(0xE6u, 0xD43AAu, 0xDD57Bu, 0xDD5EBu, 0xDFDD2u, 0xE6u));
  EXPECT_EQ(layout.entry_offset, 0xDFD54u);
  EXPECT_EQ(img.entry, 0x22F9u);
  EXPECT_EQ(layout.end - 1, 0xE0469u) << "the image's last byte";

  // Routines where the events and the entry expect them.
  const auto& routines = b.built.routines;
  EXPECT_EQ(routines.startup, 0x0u);
  EXPECT_EQ(routines.generate, 0x4Cu);
  EXPECT_EQ(routines.display_fill, 0x165u);
  EXPECT_EQ(routines.editor_created, 0x22F0u);

  // Relocation entries by kind: service stubs, constants, the global, and
  // the one code address.
  const image::Section& code = *img.find(image::kCodeName);
  std::map<image::RelocationKind, int> kinds;
  for (const auto& r : code.relocations) ++kinds[r.kind];
  EXPECT_EQ(kinds[image::RelocationKind::kServiceTable], 11);
  EXPECT_EQ(kinds[image::RelocationKind::kConst], 129);
  EXPECT_EQ(kinds[image::RelocationKind::kVar], 129);
  EXPECT_EQ(kinds[image::RelocationKind::kCode], 1);

  // Identifier sites: 193 form, 191 control and 1 window unit identifier;
  // the DLL indices 0, 1, 1, 2; one unit type, the window's, at 0x141.
  auto word_at = [&](std::uint32_t site) {
    return std::uint32_t{code.data[site]} | std::uint32_t{code.data[site + 1]} << 8 |
           std::uint32_t{code.data[site + 2]} << 16 | std::uint32_t{code.data[site + 3]} << 24;
  };
  std::map<abi::IdentifierSort, int> sorts;
  for (std::uint32_t site : read->sites.group(image::SiteGroup::kIdentifier)) {
    ++sorts[abi::identifier_sort(word_at(site))];
  }
  EXPECT_EQ(read->sites.group(image::SiteGroup::kIdentifier).size(), 385u);
  EXPECT_EQ(sorts[abi::IdentifierSort::kForm], 193);
  EXPECT_EQ(sorts[abi::IdentifierSort::kControl], 191);
  EXPECT_EQ(sorts[abi::IdentifierSort::kWindowUnit], 1);
  std::vector<std::uint32_t> indices;
  for (std::uint32_t site : read->sites.group(image::SiteGroup::kDllIndex)) {
    indices.push_back(word_at(site));
  }
  EXPECT_THAT(indices, ElementsAre(0u, 1u, 1u, 2u));
  EXPECT_THAT(read->sites.group(image::SiteGroup::kGroup3), IsEmpty());
  EXPECT_THAT(read->sites.group(image::SiteGroup::kUnitType), ElementsAre(0x141u));
  EXPECT_EQ(word_at(0x141), abi::kTypeWindow);

  // And the file that the build writes is this image.
  EXPECT_EQ(test::read_bytes(KV_PROGRAM_IMAGE), b.program().written.bytes);
}

TEST(ProgramImage, KvtoolListsTheWindowsAndExtractsThePictures) {
  const auto& b = built();
  const std::string path = test::write_temp_file("kv-layers-image.bin", b.program().written.bytes);
  const auto [status, listing] = test::run_kvtool("image inspect " + path);
  EXPECT_EQ(status, 0) << listing;
  // Units of both windows appear, by name and identifier.
  for (const char* expected :
       {"标签18", "0x160124C1", "透明标签24", "Arial Narrow", "选择列表框2"}) {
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
  auto load = rt.load(b.program().written.bytes);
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
