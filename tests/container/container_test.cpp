// The container reader and builder against the container the Windows build
// links (dist/launcher.exe): the build step's result, what it refuses, the
// launcher's own lookup of the image section, and kvtool exe inspect.
#include "launcher/host/container.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "launcher/host/payload_file.h"
#include "tests/common/kvtool_run.h"
#include "tests/common/sample_program.h"
#include "tests/container/shared_resources.h"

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
  // Nothing but the image section's data, the resource section's write
  // permission and the checksum (of the finished file) differs from the
  // container before the payload.
  const auto& section = exe->sections[3];
  const std::size_t checksum = container::checksum_offset(exe->headers);
  EXPECT_EQ(exe->headers.checksum, container::pe_checksum(*built, checksum));
  for (std::size_t i = 0; i < linked_container().size(); ++i) {
    if (i >= section.raw_offset && i < section.raw_offset + section.raw_size) continue;
    if (i >= characteristics_at(*exe, 4) && i < characteristics_at(*exe, 4) + 4) continue;
    if (i >= checksum && i < checksum + 4) continue;
    ASSERT_EQ((*built)[i], linked_container()[i]) << "byte 0x" << std::hex << i;
  }
  EXPECT_EQ(exe->sections[4].characteristics & pe::kSectionWrite, 0u);
  EXPECT_NE(exe->sections[4].characteristics & pe::kSectionRead, 0u);

  auto contents = payload::read_payload(*built);
  ASSERT_TRUE(contents) << contents.error().message;
  // No stored name: the launcher extracts into the one generated from the
  // delivered identifier.
  EXPECT_EQ(contents->identifier, payload::kDeliveredIdentifier);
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
  auto probe = read_bytes(std::string(KV_WIN_BUILD_DIR) + "/fixtures/image_runner.exe");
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

// The linked container with its resource section's start rewritten: tables
// an attacker would write there, at offsets from the section's start.
class HostileSection {
 public:
  HostileSection() : bytes_(linked_container()) {
    const auto exe = read_executable(bytes_);
    EXPECT_TRUE(exe) << exe.error().message;
    headers_ = exe->headers;
    rsrc_ = exe->sections.back();
  }
  std::uint32_t rva(std::uint32_t offset) const { return rsrc_.virtual_address + offset; }
  void u16(std::uint32_t offset, std::uint16_t v) {
    bytes_.at(rsrc_.raw_offset + offset) = static_cast<std::uint8_t>(v);
    bytes_.at(rsrc_.raw_offset + offset + 1) = static_cast<std::uint8_t>(v >> 8);
  }
  void u32(std::uint32_t offset, std::uint32_t v) { put_u32(bytes_, rsrc_.raw_offset + offset, v); }
  // A resource directory of `count` numbered entries (or named ones, each
  // naming the name at `name`), all pointing at `target`.
  void directory(std::uint32_t offset, std::uint16_t count, std::uint32_t target,
                 std::optional<std::uint32_t> name = std::nullopt) {
    u16(offset + 12, name ? count : 0);
    u16(offset + 14, name ? 0 : count);
    for (std::uint32_t i = 0; i < count; ++i) {
      u32(offset + 16 + 8 * i, name ? 0x80000000u | *name : i + 1);
      u32(offset + 20 + 8 * i, target);
    }
  }
  static constexpr std::uint32_t kSubdirectory = 0x80000000;
  static std::uint32_t directory_size(std::uint32_t count) { return 16 + 8 * count; }
  // NUL-terminated text.
  void text(std::uint32_t offset, std::string_view t) {
    for (char c : t) bytes_.at(rsrc_.raw_offset + offset++) = static_cast<std::uint8_t>(c);
    bytes_.at(rsrc_.raw_offset + offset) = 0;
  }
  // Import descriptor `index` of an import directory at the section's
  // start; the file's import directory is moved there.
  void import_descriptor(std::uint32_t index, std::uint32_t table_rva, std::uint32_t name_rva) {
    const std::uint32_t words[] = {table_rva, 0, 0, name_rva, table_rva};
    for (std::uint32_t k = 0; k < 5; ++k) u32(20 * index + 4 * k, words[k]);
    put_u32(bytes_, headers_.nt_offset + 24 + 96 + 8 * pe::kDirectoryImport, rva(0));
  }
  // `libraries` descriptors that all share one lookup table of `functions`
  // entries, each naming one function of `name_length` characters.
  void shared_imports(std::uint32_t libraries, std::uint32_t functions, std::uint32_t name_length) {
    const std::uint32_t table = 20 * (libraries + 1), name = table + 4 * (functions + 1);
    const std::uint32_t library = name + 2 + name_length + 1;
    for (std::uint32_t i = 0; i < libraries; ++i) import_descriptor(i, rva(table), rva(library));
    import_descriptor(libraries, 0, 0);
    for (std::uint32_t i = 0; i < functions; ++i) u32(table + 4 * i, rva(name));
    u32(table + 4 * functions, 0);
    u16(name, 0);
    text(name + 2, std::string(name_length, 'F'));
    text(library, "LIB.dll");
  }
  std::uint32_t size() const { return rsrc_.raw_size; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  pe::Headers headers_;
  pe::SectionHeader rsrc_;
};

// Tables that share a directory, a lookup table or a name multiply what a
// reader produces: each directory is read once, and what all entries
// together take is bounded. Every case is refused with its own error,
// quickly and in little memory, instead of a million resources.
TEST(Container, RefusesSharedAndOversizedTablesWithTheBound) {
  ASSERT_FALSE(linked_container().empty());
  using H = HostileSection;
  struct Case {
    const char* name;
    std::function<void(HostileSection&)> write;
    std::string error;
  };
  const Case cases[] = {
      // Three levels of 100 entries, each level's entries all pointing at
      // one directory: a million resources.
      {"shared_directories",
       [](H& h) {
         const std::uint32_t n = 100, d1 = H::directory_size(n), d2 = 2 * d1, data = 3 * d1;
         h.directory(0, n, H::kSubdirectory | d1);
         h.directory(d1, n, H::kSubdirectory | d2);
         h.directory(d2, n, data);
         h.u32(data, h.rva(data + 16));
         h.u32(data + 4, 16);
       },
       "resource directory at 0x660 is reached a second time"},
      {"directory_pointing_at_the_root", [](H& h) { h.directory(0, 1, H::kSubdirectory | 0); },
       "resource directory at 0x0 is reached a second time"},
      // Distinct directories, but more entries than the bound.
      {"too_many_entries",
       [](H& h) {
         const std::uint32_t d1 = H::directory_size(1), d2 = 2 * d1,
                             data = d2 + H::directory_size(4095);
         h.directory(0, 1, H::kSubdirectory | d1);
         h.directory(d1, 1, H::kSubdirectory | d2);
         h.directory(d2, 4095, data);
         h.u32(data, h.rva(data + 16));
         h.u32(data + 4, 16);
       },
       "resources: more than 4096 directory entries"},
      // Named entries that all share one name of 40,000 characters.
      {"shared_resource_name",
       [](H& h) {
         const std::uint32_t n = 20, name = H::directory_size(n);
         h.directory(0, n, H::kSubdirectory | 0x10, name);
         h.u16(name, 40000);
       },
       "names: more than 1048576 bytes of library, function and resource names"},
      {"shared_lookup_table", [](H& h) { h.shared_imports(20, 1000, 8); },
       "imports: more than 16384 functions"},
      {"shared_function_name", [](H& h) { h.shared_imports(100, 100, 1000); },
       "names: more than 1048576 bytes of library, function and resource names"},
  };
  for (const Case& c : cases) {
    HostileSection h;
    c.write(h);
    const auto exe = read_executable(h.bytes());
    if (exe) {
      ADD_FAILURE() << c.name << ": read, with " << exe->resources.size() << " resources";
      continue;
    }
    EXPECT_EQ(exe.error().message, c.error) << c.name;
  }
}

// Resource entries that share one data entry: together they reach no more
// than the file's size, and the inspector shows shared data once, at the
// first entry, and names that one at the others.
TEST(Container, SharedResourceDataIsBoundedAndShownOnce) {
  ASSERT_FALSE(linked_container().empty());
  using test::SharedData;
  const std::string refused = "resources: the data entries together reach more than the file's " +
                              std::to_string(linked_container().size()) + " bytes";
  struct Case {
    const char* name;
    SharedData shared;
  };
  // 4,094 languages on 400,000 bytes: 1.6 GB listed before the bound.
  const Case bombs[] = {
      {"a shared manifest", {container::kResourceManifest, 4094, 400000, std::nullopt}},
      {"a shared version block", {container::kResourceVersion, 4094, 60000, std::nullopt}},
      {"two entries on more than half the file",
       {container::kResourceManifest, 2,
        static_cast<std::uint32_t>(linked_container().size() / 2 + 1), std::nullopt}},
  };
  for (const Case& c : bombs) {
    const auto bytes = test::share_resource_data(linked_container(), c.shared);
    ASSERT_TRUE(bytes) << c.name << ": " << bytes.error().message;
    const auto exe = read_executable(*bytes);
    ASSERT_FALSE(exe) << c.name << ": read, with " << exe->resources.size() << " resources";
    EXPECT_EQ(exe.error().message, refused) << c.name;
  }

  const std::string manifest = "<assembly>shared manifest</assembly>";
  const auto within =
      test::share_resource_data(linked_container(), {container::kResourceManifest, 3, 0, manifest});
  ASSERT_TRUE(within) << within.error().message;
  const auto exe = read_executable(*within);
  ASSERT_TRUE(exe) << exe.error().message;
  EXPECT_EQ(exe->resources.size(), 3u);
  const std::string path = test::write_temp_file("kv-container-shared.exe", *within);
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const auto text = test::run_kvtool("exe inspect " + path);
  ASSERT_EQ(text.status, 0) << text.output;
  EXPECT_EQ(count(text.output, manifest), 1u) << text.output;
  EXPECT_EQ(count(text.output, "same data as resource: 0\n"), 2u) << text.output;
  const auto json = test::run_kvtool("exe inspect --json " + path);
  ASSERT_EQ(json.status, 0) << json.output;
  EXPECT_EQ(count(json.output, manifest), 1u) << json.output;
  EXPECT_EQ(count(json.output, "\"same data as resource\":0"), 2u) << json.output;
}

// An error message is as long as it needs to be: a long library name in it
// is not cut short.
TEST(Container, ErrorMessagesAreNotCutShort) {
  ASSERT_FALSE(linked_container().empty());
  HostileSection h;
  const std::string library(300, 'L');
  h.text(0x100, library);
  h.import_descriptor(0, 0xFFFFFF00, h.rva(0x100));
  h.import_descriptor(1, 0, 0);
  const auto exe = read_executable(h.bytes());
  ASSERT_FALSE(exe);
  EXPECT_EQ(exe.error().message, "import " + library + ": lookup table outside the sections");
}

TEST(Container, InspectShowsSectionsPayloadAndTheEmbeddedImage) {
  auto built = build_executable(linked_container(), sample_image(), libraries());
  ASSERT_TRUE(built);
  const std::string path = test::write_temp_file("kv-container-inspect.exe", *built);
  const auto [status, text] = test::run_kvtool("exe inspect " + path);
  const std::string delivered_directory =
      "directory: " +
      std::string(payload::generated_directory_name(payload::kDeliveredIdentifier).view());
  ASSERT_EQ(status, 0) << text;
  for (const char* expected :
       {"holds: the program image", "image version: 3.5", "USER32.dll: MessageBoxA wsprintfA\n",
        "starts where the sections end: yes", delivered_directory.c_str(), "name: krnln.fnr",
        "kernel library: yes", "FileDescription: Kivorra 数据生成器（切勿用于非法用途）",
        "assemblyIdentity name=\"E.App\"",
        // the image printer's listing of the sample program
        "DLL functions:", "DLL function names:", "QueryPerformanceCounter",
        "library references:"}) {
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

// The lines the shell scripts read: the image base, the image section's
// address and size in memory, the payload's directory; a file without a
// payload (the linked container) has no directory line.
TEST(Container, InspectLinesNameTheImageSectionAndThePayloadDirectory) {
  auto built = build_executable(linked_container(), sample_image(), libraries());
  ASSERT_TRUE(built) << built.error().message;
  const auto exe = read_executable(*built);
  ASSERT_TRUE(exe && exe->image_section);
  const auto& section = exe->sections[*exe->image_section];
  const std::string head = "image base\t" + hex_text(exe->headers.image_base) +
                           "\nimage section\t" + hex_text(section.virtual_address) + "\t" +
                           hex_text(section.virtual_size) + "\n";
  const std::string directory(
      payload::generated_directory_name(payload::kDeliveredIdentifier).view());
  const std::string path = test::write_temp_file("kv-container-lines.exe", *built);
  const auto lines = test::run_kvtool("exe inspect --lines " + path);
  ASSERT_EQ(lines.status, 0) << lines.output;
  EXPECT_EQ(lines.output, head + "payload directory\t" + directory + "\n");

  const auto alone = test::run_kvtool("exe inspect --lines " KV_DIST_DIR "/launcher.exe");
  ASSERT_EQ(alone.status, 0) << alone.output;
  EXPECT_EQ(alone.output, head);
}

}  // namespace
}  // namespace kv
