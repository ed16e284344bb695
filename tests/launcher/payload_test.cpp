// The payload format on its own: trailer check, scrambling, field reads,
// inflation, the record walk, the name check, and writer <-> reader.
#include "launcher/payload.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "launcher/host/payload_file.h"
#include "tests/common/test_payloads.h"

namespace kv::payload {
namespace {

using launcher::testing::bytes_of;
using launcher::testing::TestPayload;

// Lays out the 8 bytes by hand, the length first and then the magic, both little-endian: length
// 0x01020304 starts with 04 03 02 01. Not using build_trailer keeps the check independent of the
// writer.
std::array<std::uint8_t, 8> trailer(std::uint32_t length, std::uint32_t magic = kTrailerMagic) {
  std::array<std::uint8_t, 8> t{};
  for (int i = 0; i < 4; ++i) {
    t[i] = static_cast<std::uint8_t>(length >> (8 * i));
    t[4 + i] = static_cast<std::uint8_t>(magic >> (8 * i));
  }
  return t;
}

// One row of the trailer table. The name also becomes part of the test's name, so it has to be
// unique and made of letters, digits and underscores.
struct TrailerCase {
  const char* name;
  std::uint32_t position;
  std::uint32_t length;
  std::uint32_t magic;
  bool accepted;
};

// googletest finds this overload by the argument's type and prints the row's name in a failure,
// not the bytes of the struct.
void PrintTo(const TrailerCase& c, std::ostream* os) { *os << c.name; }

class TrailerTest : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerTest, ChecksPositionMagicAndLength) {
  const TrailerCase& c = GetParam();
  std::uint32_t length = 0;
  EXPECT_EQ(check_trailer(c.position, trailer(c.length, c.magic), length), c.accepted);
  // The length is compared only after an acceptance; nothing is promised here about its value
  // after a refusal.
  if (c.accepted) {
    EXPECT_EQ(length, c.length);
  }
}

// The rows stand in pairs on both sides of each limit: the position must be at least 1000, and the
// length at least 4 and below the position, so 4999 fits at 5000 and 5000 does not. The numbers
// compare as signed: 0xFFFFFFF0 counts as -16 and fails the lower limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailerTest,
    ::testing::Values(TrailerCase{"position_999", 999, 100, kTrailerMagic, false},
                      TrailerCase{"position_1000", 1000, 100, kTrailerMagic, true},
                      TrailerCase{"length_3", 5000, 3, kTrailerMagic, false},
                      TrailerCase{"length_4", 5000, 4, kTrailerMagic, true},
                      TrailerCase{"length_equals_position", 5000, 5000, kTrailerMagic, false},
                      TrailerCase{"length_position_minus_1", 5000, 4999, kTrailerMagic, true},
                      TrailerCase{"length_negative", 5000, 0xFFFFFFF0u, kTrailerMagic, false},
                      TrailerCase{"magic_differs", 5000, 100, kTrailerMagic ^ 1, false},
                      // Above 2 GiB the position compares negative: no length fits.
                      TrailerCase{"position_above_2GiB", 0x80000010u, 100, kTrailerMagic, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScrambleTest, UsesKeyBytesOneTwoThreeZeroFromTheRegionStart) {
  const std::uint32_t key = 0x44332211;  // key byte k is 0x11 * (k + 1)
  // A single byte shows where the sequence starts: 0x00 ^ 0x22 is 0x22, which is key byte 1 and
  // not key byte 0.
  std::vector<std::uint8_t> one = {0x00};
  scramble(one, key);
  EXPECT_EQ(one, (std::vector<std::uint8_t>{0x22}));

  // Zeros turn into the key bytes themselves, which makes their order visible. The fifth byte
  // wraps round to key byte 1, giving 0xFF ^ 0x22 = 0xDD.
  std::vector<std::uint8_t> five = {0, 0, 0, 0, 0xFF};
  scramble(five, key);
  EXPECT_EQ(five, (std::vector<std::uint8_t>{0x22, 0x33, 0x44, 0x11, 0xFF ^ 0x22}));
}

TEST(ScrambleTest, TwiceGivesThePlainBytesBack) {
  // The lengths cover an empty region, whole groups of four key bytes (4, 8) and every remainder
  // after them, so a slip in the wrap or at the tail shows up.
  for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 33u}) {
    std::vector<std::uint8_t> plain(n);
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + 5);
    auto region = plain;
    scramble(region, 0xDEADBEEF);
    // An empty region has nothing to change and would compare equal. For the other lengths a
    // difference is certain, since no byte of 0xDEADBEEF is zero.
    if (n > 0) {
      EXPECT_NE(region, plain) << n;
    }
    // XOR with the same key bytes undoes itself, so one function serves writer and reader alike.
    scramble(region, 0xDEADBEEF);
    EXPECT_EQ(region, plain) << n;
  }
}

// The first 12 bytes are the magic, the identifier and the key. They stay plain because the key
// has to be read before anything can be unscrambled. A payload of exactly 12 bytes is allowed and
// gives an empty region.
TEST(ScrambleTest, RegionStartsAtPayloadOffset12) {
  std::vector<std::uint8_t> payload(12);
  EXPECT_TRUE(scrambled_region(payload).empty());
  payload.resize(17);
  EXPECT_EQ(scrambled_region(payload).size(), 5u);
  // The region is a view into the payload and not a copy, so scrambling it changes the payload
  // itself.
  EXPECT_EQ(scrambled_region(payload).data(), payload.data() + 12);
}

TEST(FieldsTest, PayloadIsScrambledFromOffset12AndFieldsFollowTheName) {
  TestPayload t;
  t.directory_name = "krt";
  t.identifier = 0x01020304;
  t.key = 0x55AA33CC;
  auto p = t.payload_bytes();
  ASSERT_TRUE(check_payload(p));
  PayloadHeader header;
  ASSERT_TRUE(read_header(p, header));
  EXPECT_EQ(header.identifier, 0x01020304u);
  EXPECT_EQ(header.key, 0x55AA33CCu);
  // Stored scrambled: the name's first byte is 'k' ^ key byte 1.
  EXPECT_EQ(p[12], 'k' ^ 0x33);
  scramble(scrambled_region(p), header.key);

  ByteReader reader(p);
  std::string_view name;
  ASSERT_TRUE(reader.seek(kRegionOffset));
  ASSERT_TRUE(read_name(reader, name));
  EXPECT_EQ(name, "krt");
  EXPECT_EQ(reader.offset(), 16u);
  std::uint32_t size = 0;
  ASSERT_TRUE(read_archive_header(reader, size, kHostToolBound));
  EXPECT_EQ(size, t.archive_bytes().size());
  EXPECT_EQ(reader.offset(), 24u);
}

TEST(FieldsTest, RefusesFieldsBeyondThePayload) {
  const std::vector<std::uint8_t> magic_only = {0xA5, 0xB7, 0x9A, 0x82};
  EXPECT_TRUE(check_payload(magic_only));
  EXPECT_FALSE(check_payload(std::vector<std::uint8_t>{0xA5, 0xB7, 0x9A}));
  PayloadHeader header;
  EXPECT_FALSE(read_header(std::vector<std::uint8_t>(11), header));

  const std::vector<std::uint8_t> no_nul = {'a', 'b'};
  ByteReader r1(no_nul);
  std::string_view name;
  EXPECT_FALSE(read_name(r1, name));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> words;
    std::size_t stream_size;
    ArchiveHeader expected;
  };
  const Case cases[] = {
      {"nothing", {}, 0, ArchiveHeader::kMissing},
      {"magic_only", {0x0D, 0x0F, 0x3E, 0x03}, 0, ArchiveHeader::kMissing},
      {"size_cut", {0x0D, 0x0F, 0x3E, 0x03, 1, 0, 0}, 0, ArchiveHeader::kMissing},
      {"magic_differs", {0x0E, 0x0F, 0x3E, 0x03, 1, 0, 0, 0}, 8, ArchiveHeader::kWrongMagic},
      {"size_zero", {0x0D, 0x0F, 0x3E, 0x03, 0, 0, 0, 0}, 8, ArchiveHeader::kSizeNotPositive},
      {"size_negative",
       {0x0D, 0x0F, 0x3E, 0x03, 0, 0, 0, 0x80},
       8,
       ArchiveHeader::kSizeNotPositive},
      // 1032 output bytes per stream byte is all deflate can do.
      {"size_at_the_ratio", {0x0D, 0x0F, 0x3E, 0x03, 0x40, 0x20, 0, 0}, 8, ArchiveHeader::kValid},
      {"size_past_the_ratio",
       {0x0D, 0x0F, 0x3E, 0x03, 0x41, 0x20, 0, 0},
       8,
       ArchiveHeader::kSizeBeyondStream},
      {"size_2GiB_after_a_small_stream",
       {0x0D, 0x0F, 0x3E, 0x03, 0xFF, 0xFF, 0xFF, 0x7F},
       1200,
       ArchiveHeader::kSizeBeyondStream},
      // Within the ratio of a 70 000-byte stream, but past 64 MiB.
      {"size_at_the_host_bound",
       {0x0D, 0x0F, 0x3E, 0x03, 0, 0, 0, 0x04},
       70000,
       ArchiveHeader::kValid},
      {"size_past_the_host_bound",
       {0x0D, 0x0F, 0x3E, 0x03, 1, 0, 0, 0x04},
       70000,
       ArchiveHeader::kSizeBeyondBound},
  };
  for (const Case& c : cases) {
    auto bytes = c.words;
    bytes.resize(bytes.size() + c.stream_size);
    ByteReader r(bytes);
    std::uint32_t size = 0;
    EXPECT_EQ(check_archive_header(r, size, kHostToolBound), c.expected) << c.name;
  }
}

// The launcher's own reading takes the stated size as it stands: the
// payload is part of its file, and a size the heap cannot give is a lack of
// memory, reported when the buffer is asked for.
TEST(ArchiveHeaderTest, TheLauncherTakesAnyPositiveSize) {
  for (const std::uint32_t size : {1u, 0x04000001u, 0x7FFFFFFFu}) {
    ByteWriter w;
    w.u32(kArchiveMagic);
    w.u32(size);
    w.u8(0x78);
    const auto bytes = w.take();
    ByteReader r(bytes);
    std::uint32_t read = 0;
    EXPECT_EQ(check_archive_header(r, read, kUnbounded), ArchiveHeader::kValid) << size;
    EXPECT_EQ(read, size);
  }
}

TEST(InflateTest, ProducesTheTrueLengthUpToTheCapacity) {
  // 304 bytes, mostly one repeated letter, with a distinct end so that a lost tail would be
  // noticed.
  const auto archive = bytes_of(std::string(300, 'x') + "tail");
  const auto stream = compress_archive(archive);
  struct Case {
    const char* name;
    std::size_t capacity;
    bool ok;
  };
  // The capacity is a limit and not the expected length. With 50 bytes to spare the true length
  // still comes back in produced, while one byte too few is a failure and not a shortened result.
  for (const Case& c :
       {Case{"exact", archive.size(), true}, Case{"larger", archive.size() + 50, true},
        Case{"smaller", archive.size() - 1, false}}) {
    std::vector<std::uint8_t> out(c.capacity);
    std::size_t produced = 0;
    ASSERT_EQ(inflate_archive(stream, out, produced), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(produced, archive.size()) << c.name;
      EXPECT_TRUE(std::equal(archive.begin(), archive.end(), out.begin())) << c.name;
    }
  }
}

TEST(InflateTest, RefusesDamagedStreams) {
  const auto archive = bytes_of("some archive bytes, some archive bytes");
  const auto good = compress_archive(archive);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // Each row harms another part of the zlib stream: the last checksum byte, the method in the
  // first byte (0x79 ends in 9, where deflate is 8), the end (five bytes take the 4-byte checksum
  // and one byte before it), or the whole stream.
  const Case cases[] = {
      {"adler32", [](auto& s) { s.back() ^= 1; }},
      {"header_method", [](auto& s) { s[0] = 0x79; }},
      {"cut_short", [](auto& s) { s.resize(s.size() - 5); }},
      {"empty", [](auto& s) { s.clear(); }},
  };
  for (const Case& c : cases) {
    auto stream = good;
    c.damage(stream);
    // Ten bytes more than needed, so a refusal cannot come from lack of room.
    std::vector<std::uint8_t> out(archive.size() + 10);
    std::size_t produced = 0;
    EXPECT_FALSE(inflate_archive(stream, out, produced)) << c.name;
  }
}

// Turns a walk into strings such as "a:3", the name and the data size, which one comparison can
// check for content and order.
std::vector<std::string> walk_names(const std::vector<std::uint8_t>& archive, bool& malformed) {
  std::vector<std::string> names;
  RecordWalk walk(archive);
  ArchiveRecord r;
  while (walk.next(r)) names.push_back(std::string(r.name) + ":" + std::to_string(r.data.size()));
  // Asked only after next has returned false: a finished archive and a broken one both end the
  // loop, and this tells them apart.
  malformed = walk.malformed();
  return names;
}

TEST(RecordWalkTest, GivesRecordsInOrderIncludingEmptyFiles) {
  const auto archive = build_archive(
      std::vector<ArchiveFile>{{"a", bytes_of("xyz")}, {"empty", {}}, {"b", bytes_of("q")}});
  // Starts with the opposite of the expected value, so the check below cannot pass on a value
  // nobody set.
  bool malformed = true;
  // A record with no data is still a record and does not end the walk.
  EXPECT_EQ(walk_names(archive, malformed), (std::vector<std::string>{"a:3", "empty:0", "b:1"}));
  EXPECT_FALSE(malformed);
}

TEST(RecordWalkTest, StopsAtARecordRunningPastTheArchive) {
  const auto good = build_archive(std::vector<ArchiveFile>{{"a", bytes_of("xyz")}});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tail;
  };
  // The tails break off one step later each time: in the name, after two of the four size bytes,
  // and in the data, where 5 bytes are stated and 2 are left. The last states 0xFFFFFFFF, which
  // would wrap a 32-bit sum of offset and size to a small number.
  const Case cases[] = {
      {"name_without_nul", bytes_of("abc")},
      {"size_cut", {'b', 0, 1, 0}},
      {"data_cut", {'b', 0, 5, 0, 0, 0, 1, 2}},
      {"size_huge", {'b', 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
  };
  for (const Case& c : cases) {
    auto archive = good;
    archive.insert(archive.end(), c.tail.begin(), c.tail.end());
    bool malformed = false;
    // The sound record before the damage is still given and the damaged one is not, so a caller
    // that must refuse the whole archive has to look at malformed too.
    EXPECT_EQ(walk_names(archive, malformed), std::vector<std::string>{"a:3"}) << c.name;
    EXPECT_TRUE(malformed) << c.name;
  }
}

// A record without a name is given like any other (its user passes it
// over); it counts toward the record limit.
TEST(RecordWalkTest, GivesRecordsWithoutANameAndCountsThem) {
  auto archive =
      build_archive(std::vector<ArchiveFile>{{"a", bytes_of("xyz")}, {"", bytes_of("q")}});
  // What a stream of zeros inflates to: records with empty names, 5 bytes each.
  archive.resize(archive.size() + 5 * (kMaxRecords - 3), 0);
  // The count comes to 2 records at the start, kMaxRecords - 3 of zeros and then b, which is
  // exactly the limit. c is one too many and must not appear.
  const auto after = build_archive(std::vector<ArchiveFile>{{"b", bytes_of("q")}, {"c", {}}});
  archive.insert(archive.end(), after.begin(), after.end());
  RecordWalk walk(archive);
  ArchiveRecord r;
  std::vector<std::string> names;
  while (walk.next(r)) {
    // Only named records are collected; the unnamed ones are checked through records_given.
    if (!r.name.empty()) names.emplace_back(r.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(walk.records_given(), kMaxRecords);
  EXPECT_EQ(walk.end(), WalkEnd::kTooMany);
}

TEST(RecordWalkTest, EndsAfterTheRecordLimit) {
  // The limit itself is allowed: an archive of exactly kMaxRecords is complete, and one more ends
  // the walk as too many with the same number given.
  for (std::size_t count : {kMaxRecords, kMaxRecords + 1}) {
    const auto archive = build_archive(std::vector<ArchiveFile>(count, ArchiveFile{"r", {}}));
    RecordWalk walk(archive);
    ArchiveRecord r;
    std::size_t given = 0;
    while (walk.next(r)) ++given;
    EXPECT_EQ(given, kMaxRecords) << count;
    EXPECT_EQ(walk.end(), count == kMaxRecords ? WalkEnd::kComplete : WalkEnd::kTooMany) << count;
  }
}

// One row of the name table. label names the test, because name holds characters that a test name
// may not contain.
struct NameCase {
  const char* label;
  std::string name;
  bool plain;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class PlainNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PlainNameTest, Classifies) {
  EXPECT_EQ(is_plain_file_name(GetParam().name), GetParam().plain) << GetParam().name;
}

// A device name counts up to the first dot and without trailing spaces, so "prn.a.b" and "aux
// .txt" are refused, while "conx.dll" and "com10" only begin like one and pass. Bytes above 0x7F
// are allowed. The control row is split into two literals because "\x01b" would be read as the
// single byte 0x1B.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainNameTest,
    ::testing::Values(
        NameCase{"kernel", "krnln.fne", true}, NameCase{"double_dot_inside", "a..b.dll", true},
        NameCase{"gbk", "\xCA\xFD\xBE\xDD.dat", true}, NameCase{"console_prefix", "conx.dll", true},
        NameCase{"com10", "com10", true}, NameCase{"empty", "", false}, NameCase{"dot", ".", false},
        NameCase{"dotdot", "..", false}, NameCase{"parent", "..\\evil.dll", false},
        NameCase{"slash", "a/b", false}, NameCase{"backslash", "a\\b", false},
        NameCase{"drive", "C:x.dll", false}, NameCase{"stream", "a:b", false},
        NameCase{"control",
                 std::string("a\x01"
                             "b"),
                 false},
        NameCase{"trailing_dot", "krnln.fne.", false},
        NameCase{"trailing_space", "krnln.fne ", false}, NameCase{"con", "CON", false},
        NameCase{"nul_ext", "nul.txt", false}, NameCase{"com1_ext", "Com1.dll", false},
        NameCase{"lpt9", "lpt9", false}, NameCase{"aux_spaces", "aux .txt", false},
        NameCase{"prn_two_ext", "prn.a.b", false}, NameCase{"conout", "CONOUT$", false},
        NameCase{"star", "a*b.txt", false}, NameCase{"question", "a?b", false},
        NameCase{"angles", "<a>", false}, NameCase{"bar", "a|b", false},
        NameCase{"quote", "a\"b", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Only the letter case may differ. A missing or an extra character, or another character in place
// of the dot, makes it an ordinary file.
TEST(KernelNameTest, MatchesBothNamesInAnyLetterCase) {
  EXPECT_TRUE(is_kernel_name("krnln.fne"));
  EXPECT_TRUE(is_kernel_name("KRNLN.FNR"));
  EXPECT_TRUE(is_kernel_name("Krnln.Fne"));
  EXPECT_FALSE(is_kernel_name("krnln.fn"));
  EXPECT_FALSE(is_kernel_name("krnln.fnex"));
  EXPECT_FALSE(is_kernel_name("krnln_fne"));
}

TEST(WriterReaderTest, RoundTripsFilesNameIdentifierAndKey) {
  struct Case {
    const char* name;
    std::string directory;
    std::uint32_t identifier, key;
    std::vector<ArchiveFile> files;
  };
  // Large enough to make a stream of many bytes, and filled by a formula so that every run
  // compares the same content.
  std::vector<std::uint8_t> big(200000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  // Key 0 leaves the region plain and 0xFFFFFFFF flips every bit of it. The kernel library stands
  // first, in capitals, or in the middle, so neither its place nor its letter case may matter to
  // the writer.
  const Case cases[] = {
      {"generated_dir", "", kDeliveredIdentifier, 0, {{"krnln.fne", bytes_of("K")}}},
      {"stored_dir", "MyRuntime", 7, 0xFFFFFFFF, {{"KRNLN.FNR", big}, {"empty.dat", {}}}},
      {"many",
       "r",
       0x12345678,
       0x01020304,
       {{"a.fne", bytes_of("a")}, {"krnln.fne", bytes_of("k")}, {"b.fne", big}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> exe(1500, 0xCC);
    auto appended = write_payload(c.files, c.directory, c.identifier, c.key);
    ASSERT_TRUE(appended.ok()) << c.name << ": " << appended.error().message;
    // write_payload returns the payload and the trailer only; putting them behind the executable
    // is left to the caller.
    exe.insert(exe.end(), appended->begin(), appended->end());

    auto contents = read_payload(exe);
    ASSERT_TRUE(contents.ok()) << c.name << ": " << contents.error().message;
    // For generated_dir this stays empty: the reader reports what is stored, and a generated name
    // is made elsewhere.
    EXPECT_EQ(contents->directory_name, c.directory) << c.name;
    EXPECT_EQ(contents->identifier, c.identifier) << c.name;
    EXPECT_EQ(contents->key, c.key) << c.name;
    // Compares the inflated bytes as a whole, which checks names, sizes, data and record order
    // together.
    EXPECT_EQ(contents->archive, build_archive(c.files)) << c.name;
    EXPECT_EQ(contents->uncompressed_size, contents->archive.size()) << c.name;
  }
}

TEST(WriterReaderTest, ExtractionDirectoryIsStoredNameOrGenerated) {
  for (const auto& [identifier, name] :
       std::vector<std::pair<std::uint32_t, std::string>>{{0x00070003, "E_N70003"},
                                                          {0, "E_N0"},
                                                          {0xABCDEF01, "E_NABCDEF01"},
                                                          {0xF, "E_NF"},
                                                          {0x10000000, "E_N10000000"}}) {
    // The identifier is written in capital hexadecimal without leading zeros, so 0x00070003 gives
    // 70003, and zero still gives one digit.
    const GeneratedName generated = generated_directory_name(identifier);
    EXPECT_EQ(generated.view(), name);
    // The text also ends in a NUL just past its length, so it can be used as a C string.
    EXPECT_EQ(generated.text[generated.length], '\0') << name;
  }
  PayloadContents c;
  c.identifier = 0x00070003;
  EXPECT_EQ(extraction_directory_name(c), "E_N70003");
  c.identifier = 0xABCDEF01;
  EXPECT_EQ(extraction_directory_name(c), "E_NABCDEF01");
  // A stored name wins over the generated one, although the identifier is still set.
  c.directory_name = "stored";
  EXPECT_EQ(extraction_directory_name(c), "stored");
}

TEST(WriterReaderTest, WriterRefusesWhatTheLauncherCouldNotUse) {
  const std::vector<ArchiveFile> kernel = {{"krnln.fne", bytes_of("k")}};
  struct Case {
    const char* name;
    std::vector<ArchiveFile> files;
    std::string directory;
    std::string error_part;
  };
  // Rows about other faults include a kernel library, so that its absence cannot be the reason for
  // the refusal. error_part is only a piece of the message, which leaves the wording around it
  // free to change.
  const Case cases[] = {
      {"no_kernel", {{"iext.fne", bytes_of("i")}}, "", "no krnln"},
      {"bad_record_name", {{"krnln.fne", bytes_of("k")}, {"..\\x.dll", {}}}, "", "record name"},
      {"bad_directory", kernel, "..", "directory name"},
      {"directory_with_separator", kernel, "a\\b", "directory name"},
  };
  for (const Case& c : cases) {
    auto r = write_payload(c.files, c.directory, 1, 2);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message.find(c.error_part), std::string::npos)
        << c.name << ": " << r.error().message;
  }
}

TEST(WriterReaderTest, WriterOutputHasTheStatedLayout) {
  const std::vector<ArchiveFile> files = {{"krnln.fne", bytes_of("kernel")}};
  auto out = write_payload(files, "d", 0x11223344, 0);
  ASSERT_TRUE(out.ok());
  const auto& b = *out;
  ByteReader tail(std::span<const std::uint8_t>(b).last(8));
  std::uint32_t length = 0, magic = 0;
  ASSERT_TRUE(tail.u32(length) && tail.u32(magic));
  EXPECT_EQ(magic, kTrailerMagic);
  EXPECT_EQ(length, b.size() - 8);
  // Key 0 leaves the region plain: name, archive magic, S, zlib header.
  ByteReader r(b);
  std::uint32_t w = 0;
  ASSERT_TRUE(r.u32(w));
  EXPECT_EQ(w, kTrailerMagic);
  ASSERT_TRUE(r.u32(w));
  EXPECT_EQ(w, 0x11223344u);
  ASSERT_TRUE(r.u32(w));
  EXPECT_EQ(w, 0u);
  std::string_view name;
  ASSERT_TRUE(read_name(r, name));
  EXPECT_EQ(name, "d");
  std::uint32_t s = 0;
  ASSERT_TRUE(read_archive_header(r, s, kHostToolBound));
  EXPECT_EQ(s, build_archive(files).size());
  std::uint8_t cmf = 0;
  ASSERT_TRUE(r.u8(cmf));
  EXPECT_EQ(cmf & 0x0F, 8) << "deflate";
}

TEST(ReaderTest, NamesTheStepThatRefused) {
  TestPayload t;
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* error_part;
  };
  // The rows follow the order of the reader's steps, and each leaves the earlier steps intact, so
  // the message must name the step that was really reached. The stream row changes the byte just
  // before the 8-byte trailer, which is the last byte of the stream's checksum.
  const Case cases[] = {
      {"short_file", [](auto& f) { f.resize(7); }, "trailer"},
      {"trailer_magic", [](auto& f) { f.back() ^= 1; }, "trailer"},
      {"payload_magic",
       [](auto& f) {
         // Takes the low two bytes of the trailer's length, which is enough while the test payload
         // stays under 64 KiB, and counts back from the trailer to the payload's first byte.
         const std::size_t l = f[f.size() - 8] | (f[f.size() - 7] << 8);
         f[f.size() - 8 - l] ^= 1;
       },
       "first word"},
      {"stream", [](auto& f) { f[f.size() - 9] ^= 0x5A; }, "inflate"},
  };
  for (const Case& c : cases) {
    // A new file for each row, so that damage from one row does not carry over into the next.
    auto file = t.file_bytes();
    c.damage(file);
    auto r = read_payload(file);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message.find(c.error_part), std::string::npos)
        << c.name << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace kv::payload
