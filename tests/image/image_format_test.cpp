// Program image format: writer/reader round trip, the loader's result word
// by word, and malformed images refused with an error naming the fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <random>

#include "base/bytes.h"
#include "image/image_loader.h"
#include "image/image_reader.h"
#include "image/image_writer.h"
#include "image/process_memory.h"
#include "inspect/image_printer.h"
#include "tests/common/one_language.h"
#include "tests/common/sample_program.h"
#include "tests/common/vector_memory.h"

namespace kv::image {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ImageRoundTrip, WriterThenReaderGivesTheSameModelAndTheSameBytes) {
  const emu::SampleProgram p = emu::build_sample_program(emu::emit_open_window_routine);
  auto read = read_image(p.bytes);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->image, p.image);
  EXPECT_EQ(read->sites, p.code.sites);
  auto again = write_image(read->image);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bytes, p.bytes);

  // @reloc1's stored data ends after group 4's count; the offsets of group
  // 4 are the image's last bytes.
  const Section* sites = read->image.find(kIdentifierSitesName);
  ASSERT_NE(sites, nullptr);
  ASSERT_EQ(read->sites.group(SiteGroup::kUnitType).size(), 1u);
  EXPECT_EQ(read->image.tail.size(), 4u);
  EXPECT_EQ(read->layout.end, p.bytes.size());
  // Three DLL functions and the two standard library references put the
  // first section header where the delivered image has it.
  EXPECT_EQ(read->layout.libraries_offset, 0x70u);
  EXPECT_EQ(read->layout.sections[0].header_offset, 0xE6u);
  // The var section has no stored bytes.
  const auto& var = read->layout.sections[4];
  EXPECT_EQ(var.data_offset, kNone);
  EXPECT_EQ(read->image.sections[4].name, "var");
}

TEST(IdentifierSites, StoredSizeEndsAfterGroupFoursCount) {
  IdentifierSites sites;
  for (std::uint32_t i = 0; i < 385; ++i) sites.group(SiteGroup::kIdentifier).push_back(8 * i);
  sites.group(SiteGroup::kDllIndex) = {0x10, 0x20, 0x30, 0x40};
  sites.group(SiteGroup::kUnitType) = {0x141};
  const auto enc = encode_identifier_sites(sites);
  EXPECT_EQ(enc.stored.size(), 0x624u) << "the delivered image's @reloc1 stored size";
  EXPECT_THAT(enc.overflow, ElementsAre(0x41, 0x01, 0, 0));
}

TEST(ImageRoundTrip, ExtraZeroBytesAfterTheImageAreNotPartOfIt) {
  emu::SampleProgram p = emu::build_sample_program(emu::emit_open_window_routine);
  const std::size_t size = p.bytes.size();
  p.bytes.resize(size + 0x1000, 0);  // the executable's section is zero-padded
  auto read = read_image(p.bytes);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->layout.end, size);
}

// A tiny image whose code is five words: four relocated (kinds 0..3) and
// one plain 0, plus one identifier site of each listed group but 3.
constexpr std::uint32_t kConstDataSize = 0x20;
ProgramImage tiny_image() {
  ProgramImage img;
  img.libraries = standard_libraries();
  ByteWriter pool;
  pool.cstring("kernel32.dll");    // 0x00
  pool.cstring("IsWow64Process");  // 0x0D
  pool.zeros(kConstDataSize - pool.size());
  ByteWriter code;
  for (std::uint32_t w : {0x0Cu, 0x10u, 0u, 4u, 0u, 0x52010001u, 0u, 0x00010001u}) code.u32(w);
  Section c{"const", kFlagPresent, kConstDataSize, true, pool.take(), {}};
  Section k{"code", kFlagPresent | kFlagCode, 32, true, code.take(), {}};
  k.relocations = {{0, RelocationKind::kServiceTable},
                   {4, RelocationKind::kConst},
                   {8, RelocationKind::kVar},
                   {12, RelocationKind::kCode}};
  Section v{"var", kFlagPresent | kFlagVar, 4, false, {}, {}};
  IdentifierSites sites;
  sites.group(SiteGroup::kIdentifier) = {20};
  sites.group(SiteGroup::kDllIndex) = {24};
  sites.group(SiteGroup::kUnitType) = {28};
  auto enc = encode_identifier_sites(sites);
  Section r{"@reloc1", kFlagPresent, static_cast<std::uint32_t>(enc.stored.size()),
            true,      enc.stored,   {}};
  img.sections = {c, k, v, r};
  img.tail = enc.overflow;
  img.dll_functions = {{0x00, 0x0D}};
  img.entry = 0;
  return img;
}

TEST(ImageWriter, RefusesPartsThatWouldNotReadBack) {
  ProgramImage img = tiny_image();
  img.sections[1].relocations.push_back({30, RelocationKind::kConst});
  auto written = write_image(img);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().message, HasSubstr("does not read back"));
  EXPECT_THAT(written.error().message, HasSubstr("outside the code"));
  EXPECT_TRUE(test::is_one_language(written.error()));
}

// Memory for the loader outside any emulator: the image at its base, blocks
// after it, each followed by guard bytes.
using test::VectorMemory;

// The vector's bounds hold whatever the address: a word that would run past
// the end is refused, also where offset + 4 wraps in 32 bits.
TEST(VectorMemory, RefusesWordsPastItsEnd) {
  const std::vector<std::uint8_t> bytes(8, 0);
  VectorMemory memory(0, bytes);
  std::uint32_t value = 0;
  for (std::uint32_t address : {5u, 8u, 0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    EXPECT_FALSE(memory.write_u32(address, 1)) << address;
    EXPECT_FALSE(memory.read_u32(address, value)) << address;
  }
  EXPECT_TRUE(memory.write_u32(4, 0x11223344));
  ASSERT_TRUE(memory.read_u32(4, value));
  EXPECT_EQ(value, 0x11223344u);
  VectorMemory above(0x1000, bytes);
  EXPECT_FALSE(above.read_u32(0xFFC, value)) << "below the base";
}

// Loads the tiny image, laid out at `base` in `memory`, and checks the
// result word by word.
void expect_loaded_word_by_word(const WrittenImage& written, std::uint32_t base,
                                AddressSpace& memory) {
  auto read = read_image(written.bytes);
  ASSERT_TRUE(read) << read.error().message;
  constexpr std::uint32_t kTable = 0x00123400;
  std::vector<std::string> resolved;
  IdentifierSites handed;
  LoadServices services;
  services.memory = &memory;
  services.service_table = kTable;
  services.resolve = [&](const std::string& lib, const std::string& fn) -> Result<std::uint32_t> {
    resolved.push_back(lib + "!" + fn);
    return 0x77000000u;
  };
  std::uint32_t handed_base = 0;
  services.identifier_sites = [&](const IdentifierSites& s, std::uint32_t code_base) -> Status {
    handed = s;
    handed_base = code_base;
    return Ok{};
  };
  auto loaded = load_image(*read, base, services);
  ASSERT_TRUE(loaded) << loaded.error().message;

  auto word = [&](std::uint32_t address) {
    std::uint32_t v = 0;
    EXPECT_TRUE(memory.read_u32(address, v));
    return v;
  };
  const auto& b = loaded->bases;
  EXPECT_EQ(b.const_base, base + written.layout.sections[0].data_offset);
  EXPECT_EQ(b.code_base, base + written.layout.sections[1].data_offset);
  const std::uint32_t code = b.code_base;
  EXPECT_EQ(word(code + 0), kTable + 0x0C) << "kind 0: service table cell";
  EXPECT_EQ(word(code + 4), b.const_base + 0x10) << "kind 1: const";
  EXPECT_EQ(word(code + 8), b.var_base) << "kind 2: a 0 becomes the var memory";
  EXPECT_EQ(word(code + 12), b.code_base + 4) << "kind 3: code";
  EXPECT_EQ(word(code + 16), 0u) << "an unlisted 0 stays 0";
  EXPECT_EQ(word(code + 20), 0x52010001u) << "identifiers stay as stored";
  EXPECT_EQ(word(code + 28), 0x00010001u);
  EXPECT_EQ(word(b.var_base), 0u) << "var memory reads as zero";
  EXPECT_EQ(loaded->entry, code);
  EXPECT_THAT(resolved, ElementsAre("kernel32.dll!IsWow64Process"));
  EXPECT_THAT(loaded->dll_functions, ElementsAre(0x77000000u));
  EXPECT_EQ(handed, read->sites);
  EXPECT_EQ(handed_base, code);
}

TEST(ImageLoader, PlacesRelocatesAndResolvesWordByWord) {
  auto written = write_image(tiny_image());
  ASSERT_TRUE(written) << written.error().message;
  constexpr std::uint32_t kBase = 0x00700000;
  VectorMemory memory(kBase, written->bytes, 16);
  expect_loaded_word_by_word(*written, kBase, memory);
}

// The same stages on the process's own memory, as the runtime runs them:
// the image and the blocks lie below 4 GiB so that addresses are 32-bit.
TEST(ImageLoader, RunsOnProcessMemory) {
  auto written = write_image(tiny_image());
  ASSERT_TRUE(written) << written.error().message;
  std::vector<std::pair<void*, std::size_t>> mapped;
  auto map_low = [&](std::size_t size) -> void* {
    void* p =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    mapped.emplace_back(p, size);
    return p;
  };
  void* image = map_low(written->bytes.size());
  ASSERT_NE(image, nullptr);
  std::memcpy(image, written->bytes.data(), written->bytes.size());
  ProcessMemory memory([&](std::uint32_t size) { return map_low(size); });
  expect_loaded_word_by_word(
      *written, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image)), memory);
  for (auto [p, size] : mapped) munmap(p, size);
}

TEST(ImageLoader, AResolverFailureNamesTheFunction) {
  auto written = write_image(tiny_image());
  ASSERT_TRUE(written);
  auto read = read_image(written->bytes);
  ASSERT_TRUE(read);
  VectorMemory memory(0x1000, written->bytes, 16);
  LoadServices services;
  services.memory = &memory;
  services.resolve = [](const std::string&, const std::string&) -> Result<std::uint32_t> {
    return make_error("not exported");
  };
  auto loaded = load_image(*read, 0x1000, services);
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().message, HasSubstr("IsWow64Process"));
  EXPECT_THAT(loaded.error().message, HasSubstr("not exported"));
  // The resolver's error has no Chinese: the box says what kind it is.
  EXPECT_TRUE(test::is_one_language(loaded.error(), {"kernel32.dll", "IsWow64Process"}));
}

// An error of the memory inside an error of the loader: the layer's prefix
// stands once in English; the Chinese joins the two with a full-width colon.
TEST(ImageLoader, ANestedErrorSaysItsPrefixOnce) {
  auto written = write_image(tiny_image());
  ASSERT_TRUE(written);
  auto read = read_image(written->bytes);
  ASSERT_TRUE(read);
  ProcessMemory memory([](std::uint32_t) -> void* { return nullptr; });
  LoadServices services;
  services.memory = &memory;
  auto loaded = load_image(*read, 0x1000, services);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message,
            "program image: place: no block of 0x4 bytes for section var: memory: no block of 0x4 "
            "bytes");
  EXPECT_EQ(loaded.error().message_zh,
            "放置：取不到 0x4 字节的内存块给段 var：内存：取不到 0x4 字节的内存块");
}

// Malformed images: one field of the tiny image changed per case.
struct Mutation {
  const char* name;
  // Changes the bytes; gets the layout of the good image.
  void (*apply)(std::vector<std::uint8_t>& bytes, const ImageLayout& layout);
  const char* error;              // part of the expected message
  const char* section_name = "";  // the one name the Chinese text may hold
};

void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// Field offsets inside a section header.
constexpr std::uint32_t kNext = 4, kStoredSize = 40, kDataOffset = 44, kRelocCount = 48;
std::uint32_t header(const ImageLayout& l, int k) { return l.sections.at(k).header_offset; }

class MalformedImage : public ::testing::TestWithParam<Mutation> {};

TEST_P(MalformedImage, IsRefusedWithAnErrorNamingTheFault) {
  auto written = write_image(tiny_image());
  ASSERT_TRUE(written);
  ASSERT_TRUE(read_image(written->bytes)) << "the unchanged image is good";
  std::vector<std::uint8_t> bytes = written->bytes;
  GetParam().apply(bytes, written->layout);
  auto read = read_image(bytes);
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error().message, HasSubstr(GetParam().error));
  EXPECT_TRUE(test::is_one_language(read.error(), {GetParam().section_name}));
}

const Mutation kMutations[] = {
    {"TruncatedHeader", [](auto& b, const auto&) { b.resize(0x40); }, "header"},
    {"DllCountPastEnd", [](auto& b, const auto&) { put(b, 0x38, 0x10000000); },
     "DLL-function table"},
    {"ChainStartPastEnd", [](auto& b, const auto&) { put(b, 0x24, 0x7FFFFFFF); },
     "section chain starts"},
    {"LibraryListNotEnded", [](auto& b, const auto& l) { b.at(header(l, 0) - 1) = 'x'; },
     "no empty string"},
    {"LibraryWithFourFields", [](auto& b, const auto& l) { b.at(l.libraries_offset + 5) = 'x'; },
     "fields"},
    {"HeaderSizeWrong", [](auto& b, const auto& l) { put(b, header(l, 1), 56); }, "header size",
     "code"},
    {"ChainLoops", [](auto& b, const auto& l) { put(b, header(l, 3) + kNext, header(l, 0)); },
     "loops back"},
    {"ChainSkipsASection",
     [](auto& b, const auto& l) { put(b, header(l, 0) + kNext, header(l, 2)); }, "gap or overlap"},
    {"DataNotAfterHeader",
     [](auto& b, const auto& l) { put(b, header(l, 0) + kDataOffset, header(l, 0)); },
     "does not follow", "const"},
    {"StoredSizeWithoutData", [](auto& b, const auto& l) { put(b, header(l, 2) + kStoredSize, 4); },
     "no data offset", "var"},
    {"RelocationCountPastEnd",
     [](auto& b, const auto& l) { put(b, header(l, 1) + kRelocCount, 0x3FFFFFF0); }, "header size",
     "code"},
    {"RelocationKindFive", [](auto& b, const auto& l) { put(b, header(l, 1) + 56, (4u << 3) | 5); },
     "unknown kind 5"},
    {"RelocationOutsideCode",
     [](auto& b, const auto& l) { put(b, header(l, 1) + 56 + 12, (30u << 3) | 3); },
     "outside the code"},
    {"RelocationsOutOfOrder",
     [](auto& b, const auto& l) { put(b, header(l, 1) + 56 + 4, (0u << 3) | 1); }, "out of order"},
    {"RoleOffsetWrong", [](auto& b, const auto& l) { put(b, 0x44, header(l, 0)); },
     "role offset at 0x44", "form"},
    {"EntryOutsideCode", [](auto& b, const auto& l) { put(b, 0x3C, header(l, 1)); }, "entry"},
    {"DllNameOutsideConst", [](auto& b, const auto&) { put(b, 0x58, kConstDataSize); },
     "DLL function 0"},
    {"SiteCountPastEnd",
     [](auto& b, const auto& l) { put(b, l.sections.at(3).data_offset, 0x20000000); }, "group 1",
     "reloc1"},
    {"SiteOutsideCode",
     [](auto& b, const auto& l) { put(b, l.sections.at(3).data_offset + 4, 29); },
     "outside the code", "reloc1"},
    {"SiteOverlapsRelocation",
     [](auto& b, const auto& l) { put(b, l.sections.at(3).data_offset + 4, 14); }, "overlap"},
    {"DllIndexNamesNoFunction",
     [](auto& b, const auto& l) { put(b, l.sections.at(1).data_offset + 24, 1); },
     "names no DLL function"},
    {"GroupFourCutOff", [](auto& b, const auto&) { b.resize(b.size() - 2); }, "group 4", "reloc1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MalformedImage, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.name); });

void PrintTo(const Mutation& m, std::ostream* os) { *os << m.name; }

// Many DLL-function entries naming one long text: each text is checked
// once, the listing shows it once, and an entry naming no text is refused
// with its index.
TEST(DllFunctionTable, ManyEntriesNamingOneLongTextAreCheckedAndListedOnce) {
  ProgramImage img = tiny_image();
  auto& pool = img.sections[0];
  const std::string long_text(256 * 1024, 'L');
  pool.data.insert(pool.data.end(), long_text.begin(), long_text.end());
  pool.data.push_back(0);
  pool.memory_size = static_cast<std::uint32_t>(pool.data.size());
  img.dll_functions.assign(40000, DllFunction{kConstDataSize, kConstDataSize + 7});
  img.dll_functions[1] = {0x00, 0x0D};
  auto written = write_image(img);
  ASSERT_TRUE(written) << written.error().message;
  auto read = read_image(written->bytes);
  ASSERT_TRUE(read) << read.error().message;

  const std::string text = print_image(*read, {});
  std::size_t copies = 0;
  for (auto at = text.find(long_text); at != std::string::npos; at = text.find(long_text, at + 1))
    ++copies;
  EXPECT_EQ(copies, 1u);
  EXPECT_THAT(text, HasSubstr("0x20: " + long_text + "\n"));
  EXPECT_THAT(text, HasSubstr("0x27:\n    within: 0x20\n    from byte: 7\n"));
  EXPECT_THAT(text, HasSubstr("0xD: IsWow64Process"));
  EXPECT_LT(text.size(), 40000u * 80 + long_text.size())
      << "the table's size, not its entries times the text";

  // The long text without its NUL: the first entry naming it is refused.
  auto bytes = written->bytes;
  bytes[written->layout.sections[0].data_offset + pool.data.size() - 1] = 'L';
  auto refused = read_image(bytes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "program image: DLL function 0: const offset 0x20: no NUL-terminated text inside the "
            "const data");
  EXPECT_TRUE(test::is_one_language(refused.error()));
}

TEST(DllFunctionTable, TextLengthsAtAscendingOffsets) {
  ProgramImage img;
  img.sections.push_back(
      Section{"const", kFlagPresent, 9, true, {'a', 'b', 0, 0, 'c', 'd', 'e', 0, 'x'}, {}});
  const std::uint32_t offsets[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 100};
  EXPECT_THAT(const_text_lengths(img, offsets),
              ElementsAre(2u, 1u, 0u, 0u, 3u, 1u, 0u, kNoText, kNoText, kNoText));
}

// Any image the reader accepts is one the writer lays out again byte for
// byte; whatever it refuses, it refuses with an error, not a crash. The
// changes are random but seeded, so a failure repeats.
TEST(MalformedImage, RandomChangesAreRefusedOrReadBackExactly) {
  const auto good = emu::build_sample_program(emu::emit_open_window_routine).bytes;
  std::mt19937 rng(20261213);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes = good;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < changes; ++i) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 3) {
        case 0:
          bytes[at] = static_cast<std::uint8_t>(rng());
          break;
        case 1:
          bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
          break;
        default:
          bytes.resize(at);
          break;
      }
      if (bytes.empty()) break;
    }
    auto read = read_image(bytes);
    if (!read) {
      EXPECT_THAT(read.error().message, ::testing::StartsWith("program image: "));
      // A changed section name may stand in it, so only its presence is checked.
      EXPECT_FALSE(read.error().message_zh.empty()) << read.error().message;
      continue;
    }
    ++accepted;
    auto again = write_image(read->image);
    ASSERT_TRUE(again) << "round " << round << ": " << again.error().message;
    ASSERT_LE(again->bytes.size(), bytes.size()) << "round " << round;
    EXPECT_TRUE(std::equal(again->bytes.begin(), again->bytes.end(), bytes.begin()))
        << "round " << round;
  }
  EXPECT_GT(accepted, 0) << "some changes (in code or const bytes) keep the image valid";
}

}  // namespace
}  // namespace kv::image
