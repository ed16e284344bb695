// The container reader and builder against the container the Windows build
// links (dist/launcher.exe): the build step's result, what it refuses, the
// launcher's own lookup of the image section, and kvtool exe inspect.
#include "launcher/container.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/payload_file.h"
#include "tests/common/kvtool_run.h"
#include "tests/emu/sample_program.h"

namespace kv {
namespace {

using container::build_executable;
using container::read_executable;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& linked_container() {
  static const auto bytes = read_bytes(std::string(KV_DIST_DIR) + "/launcher.exe");
  return bytes;
}

const std::vector<std::uint8_t>& sample_image() {
  static const auto bytes = emu::build_sample_program().bytes;
  return bytes;
}

std::vector<payload::ArchiveFile> libraries() {
  return {{"krnln.fnr", {1, 2, 3, 4, 5}}, {"iext.fne", {6, 7, 8}}};
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offset of section i's characteristics in the file.
std::size_t characteristics_at(const container::Executable& exe, std::size_t i) {
  return exe.headers.section_table + pe::kSectionHeaderSize * i + pe::kSectionCharacteristicsOffset;
}

TEST(Container, BuildWritesTheImageIntoItsSectionAndAppendsThePayloadBehindTheSections) {
  ASSERT_FALSE(linked_container().empty()) << "no " KV_DIST_DIR "/launcher.exe";
  auto built = build_executable(linked_container(), sample_image(), libraries());
  ASSERT_TRUE(built) << built.error().message;
  auto exe = read_executable(*built);
  ASSERT_TRUE(exe) << exe.error().message;

  ASSERT_EQ(exe->sections.size(), std::size(container::kSectionNames));
  ASSERT_EQ(exe->image_section, 3u);
  const auto image = container::image_section_data(*exe, *built);
  ASSERT_EQ(image.size(), pe::kImageSectionSize);
  EXPECT_TRUE(std::equal(sample_image().begin(), sample_image().end(), image.begin()));
  EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(sample_image().size()),
                          image.end(), [](std::uint8_t b) { return b == 0; }));
  // Nothing but the image section's data and the resource section's write
  // permission differs from the container before the payload.
  const auto& section = exe->sections[3];
  for (std::size_t i = 0; i < linked_container().size(); ++i) {
    if (i >= section.raw_offset && i < section.raw_offset + section.raw_size) continue;
    if (i >= characteristics_at(*exe, 4) && i < characteristics_at(*exe, 4) + 4) continue;
    ASSERT_EQ((*built)[i], linked_container()[i]) << "byte 0x" << std::hex << i;
  }
  EXPECT_EQ(exe->sections[4].characteristics & pe::kSectionWrite, 0u);
  EXPECT_NE(exe->sections[4].characteristics & pe::kSectionRead, 0u);

  auto contents = payload::read_payload(*built);
  ASSERT_TRUE(contents) << contents.error().message;
  EXPECT_EQ(payload::extraction_directory_name(*contents), "E_N60005");
  EXPECT_EQ(contents->directory_name, "");
  EXPECT_EQ(exe->sections_end, linked_container().size());
  EXPECT_EQ(payload::build_archive(libraries()), contents->archive);
}

TEST(Container, BuildRefusesWhatWouldNotGiveTheDeliveredFile) {
  ASSERT_FALSE(linked_container().empty());
  const auto exe = read_executable(linked_container());
  ASSERT_TRUE(exe) << exe.error().message;
  const auto& section = exe->sections[3];

  auto with_payload = build_executable(linked_container(), sample_image(), libraries());
  ASSERT_TRUE(with_payload);
  auto filled = linked_container();
  filled[section.raw_offset + 100] = 1;
  auto not_executable = linked_container();
  put_u32(not_executable, characteristics_at(*exe, 3),
          section.characteristics & ~pe::kSectionExecute);
  auto probe = read_bytes(std::string(KV_WIN_BUILD_DIR) + "/fixtures/msgbox_probe.exe");
  ASSERT_FALSE(probe.empty());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> container;
    std::vector<std::uint8_t> image;
    std::vector<payload::ArchiveFile> libraries;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"image larger than the section", linked_container(),
       std::vector<std::uint8_t>(pe::kImageSectionSize + 1, 7), libraries(), "do not fit"},
      {"empty image", linked_container(), {}, libraries(), "program image: empty"},
      {"payload already appended", *with_payload, sample_image(), libraries(),
       "bytes follow the last section"},
      {"image section not empty", filled, sample_image(), libraries(), "already holds data"},
      {"no executable .data section", not_executable, sample_image(), libraries(),
       "no program image section"},
      {"another program's sections", probe, sample_image(), libraries(), "are not .text"},
      {"no kernel library", linked_container(), sample_image(), {{"iext.fne", {1}}}, "payload:"},
      {"not an executable", {'M', 'Z', 0, 0}, sample_image(), libraries(), "not a PE32"},
  };
  for (const auto& c : cases) {
    auto built = build_executable(c.container, c.image, c.libraries);
    ASSERT_FALSE(built) << c.name;
    EXPECT_NE(built.error().message.find(c.error), std::string::npos)
        << c.name << ": " << built.error().message;
  }
}

// The launcher reads only its loaded headers (the first page) to find the
// image section.
TEST(Container, ImageSectionIsFoundFromTheHeadersAlone) {
  ASSERT_FALSE(linked_container().empty());
  const auto exe = read_executable(linked_container());
  ASSERT_TRUE(exe);
  const std::span<const std::uint8_t> page(linked_container().data(), 0x1000);
  pe::SectionHeader found;
  ASSERT_TRUE(pe::find_image_section(page, found));
  EXPECT_EQ(found.virtual_address, exe->sections[3].virtual_address);
  EXPECT_EQ(found.name_view(), ".data");

  auto two = linked_container();
  put_u32(two, characteristics_at(*exe, 2), exe->sections[2].characteristics | pe::kSectionExecute);
  EXPECT_FALSE(pe::find_image_section({two.data(), 0x1000}, found)) << "two candidates";
  EXPECT_FALSE(pe::find_image_section(
      page.first(exe->headers.section_table + pe::kSectionHeaderSize * 3 + 20), found))
      << "section table cut short";
}

TEST(Container, ResourcesReadBackAsTheVersionBlockAndTheIconGroup) {
  ASSERT_FALSE(linked_container().empty());
  const auto exe = read_executable(linked_container());
  ASSERT_TRUE(exe) << exe.error().message;
  const container::Resource* version = nullptr;
  const container::Resource* group = nullptr;
  for (const auto& r : exe->resources) {
    EXPECT_EQ(r.language, 2052u);
    if (r.type.id == container::kResourceVersion) version = &r;
    if (r.type.id == container::kResourceIconGroup) group = &r;
  }
  ASSERT_TRUE(version && group);
  auto block = container::read_version_block(version->data);
  ASSERT_TRUE(block) << block.error().message;
  EXPECT_EQ(block->table, "080404B0");
  EXPECT_EQ(block->file_version_ms, 0x00030005u);
  ASSERT_GE(block->strings.size(), 2u);
  EXPECT_EQ(block->strings[1].key, "FileDescription");
  EXPECT_EQ(block->strings[1].value, "Kivorra 数据生成器（切勿用于非法用途）");
  EXPECT_EQ(block->translations, std::vector<std::uint32_t>{0x04B00804});
  auto icons = container::read_icon_group(group->data);
  ASSERT_TRUE(icons) << icons.error().message;
  ASSERT_EQ(icons->size(), 5u);
  EXPECT_EQ((*icons)[0].width, 256u);
  EXPECT_EQ((*icons)[4].icon_id, 5u);

  // A version block cut anywhere inside is refused, never read past.
  const std::size_t length = version->data[0] | std::size_t{version->data[1]} << 8;
  for (std::size_t n = 0; n < length; n += 7) {
    EXPECT_FALSE(container::read_version_block(version->data.first(n))) << "cut at " << n;
  }
}

TEST(Container, InspectShowsSectionsPayloadAndTheEmbeddedImage) {
  auto built = build_executable(linked_container(), sample_image(), libraries());
  ASSERT_TRUE(built);
  const std::string path = test::write_temp_file("kv-container-inspect.exe", *built);
  const auto [status, text] = test::run_kvtool("exe inspect " + path);
  ASSERT_EQ(status, 0) << text;
  for (const char* expected :
       {"holds: the program image", "image version: 3.5", "USER32.dll: MessageBoxA\n",
        "starts where the sections end: yes", "directory: E_N60005", "name: krnln.fnr",
        "kernel library: yes", "FileDescription: Kivorra 数据生成器（切勿用于非法用途）",
        "assemblyIdentity name=\"E.App\"",
        // the image printer's listing of the sample program
        "DLL functions:", "DLL function names:", "QueryPerformanceCounter", "library references:"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  const auto json = test::run_kvtool("exe inspect --json " + path);
  ASSERT_EQ(json.status, 0) << json.output;
  EXPECT_NE(json.output.find("\"program image\":{\"header\":"), std::string::npos) << json.output;

  // A listing that cannot be written (a full disk) is an I/O error, exit 4.
  for (const std::string verb : {"exe inspect ", "exe inspect --json ", "payload list "}) {
    const auto full = test::run_kvtool(verb + path + " >/dev/full");
    EXPECT_TRUE(WIFEXITED(full.status) && WEXITSTATUS(full.status) == 4) << verb << full.status;
  }
}

}  // namespace
}  // namespace kv
