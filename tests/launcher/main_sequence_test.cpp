// The launcher's main sequence against the fake system: every message of
// the table, the edge cases of the format, the held-buffer rules and the
// safe forms (plain names only, written files checked before loading,
// loading by full path).
#include "launcher/main_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/fake_system.h"
#include "tests/common/test_payloads.h"

namespace kv::launcher::testing {
namespace {

using payload::ArchiveFile;

// The folder the delivered identifier's payloads extract into, and the
// temporary folder it stands in.
const std::string kTempDir = "C:\\Temp\\";
// Taken from the same function that names the folder, so the expected paths follow it. Payloads
// with an empty stored directory name land here.
const std::string kDirName(payload::generated_directory_name(payload::kDeliveredIdentifier).view());
const std::string kExtractDir = kTempDir + kDirName + "\\";

// A finished run and everything it left behind. rc starts at -1 so that a sequence that never ran
// cannot pass for one that returned 0.
struct Outcome {
  FakeSystem sys;
  int rc = -1;
  // Gives "title|text" of the message box, or "" when none was shown. A second box fails the test
  // here, whichever case is running.
  std::string message() const {
    if (sys.messages.empty()) return "";
    EXPECT_EQ(sys.messages.size(), 1u);
    return sys.messages.front();
  }
  // Matches the start of a trace line: "CreateFileA" finds both kinds of opening, "CreateFileA
  // new" only the creation of files.
  bool called(const std::string& prefix) const {
    for (const auto& c : sys.calls) {
      if (c.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// May be called again on the same Outcome: files, folders and the trace carry over, as they do for
// a second start.
void run(Outcome& o) { o.rc = run_main_sequence(o.sys); }

// After a hand-over only the verified libraries are open, each for reading
// (they stay open for the life of the process); after a failure nothing is.
void expect_only_libraries_held(const Outcome& o) {
  if (o.sys.entry_called == 0) {
    EXPECT_EQ(o.sys.open_handles(), 0u) << o.sys.trace();
    return;
  }
  EXPECT_EQ(o.sys.open_handles(), o.sys.open_at_entry.size());
  for (const auto& key : o.sys.open_at_entry) {
    EXPECT_TRUE(payload::is_library_name(key)) << "held at the hand-over: " << key;
  }
}

Outcome run_file(const std::vector<std::uint8_t>& file,
                 const std::function<void(FakeSystem&)>& setup = {}) {
  Outcome o;
  o.sys.put_file(o.sys.module_path, file);
  // Comes after the module file is in place, so a setup can remove it, and before the run, so it
  // can set any knob.
  if (setup) setup(o.sys);
  run(o);
  return o;
}

// 1000 bytes, then the payload as given and its trailer.
std::vector<std::uint8_t> small_payload_file(const std::vector<std::uint8_t>& payload) {
  // With 1000 bytes in front, the trailer position is never the reason for a refusal: a 4-byte
  // payload puts the trailer at 1004.
  ByteWriter w;
  w.zeros(1000);
  w.bytes(payload);
  w.u32(static_cast<std::uint32_t>(payload.size()));
  w.u32(payload::kTrailerMagic);
  return w.take();
}

// A payload whose trailer and payload check pass, with raw bytes after the
// key (stored with key 0, so the bytes are the plain region).
std::vector<std::uint8_t> raw_payload_file(const std::vector<std::uint8_t>& region) {
  // Three words, 12 bytes, stand before the region, so a region of 3 bytes gives a payload length
  // of 15.
  ByteWriter w;
  w.u32(payload::kTrailerMagic);
  w.u32(payload::kDeliveredIdentifier);
  w.u32(0);
  w.bytes(region);
  return small_payload_file(w.take());
}

// Without a size the region ends after the magic, which leaves the second of the two fixed words
// missing.
std::vector<std::uint8_t> region_words(const std::string& name, std::uint32_t magic,
                                       std::optional<std::uint32_t> size) {
  ByteWriter w;
  w.cstring(name);
  w.u32(magic);
  if (size) w.u32(*size);
  return w.take();
}

// Overwrites the trailer's length word.
std::vector<std::uint8_t> with_trailer_length(std::vector<std::uint8_t> file,
                                              std::uint32_t length) {
  // The length is the first of the trailer's two words, 8 bytes from the end, low byte first: 3
  // becomes 3, 0, 0, 0.
  for (int i = 0; i < 4; ++i)
    file[file.size() - 8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return file;
}

// Builds the form in which the fake records a message box, so the text can be compared whole.
std::string error(const char* text) { return std::string("Error|") + text; }

// One row of the table. file is a function so that the payload is built when its test runs, and
// also adds checks after those common to all rows.
struct SequenceCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> file;
  std::function<void(FakeSystem&)> setup;
  std::string expected;  // "" for the hand-over
  std::function<void(const Outcome&)> also = {};
};

// The returned function holds its own copy of change, since it is called long after the argument
// is gone. Without a change it gives the default payload.
std::function<std::vector<std::uint8_t>()> payload_file(
    std::function<void(TestPayload&)> change = {}) {
  return [change] {
    TestPayload t;
    if (change) change(t);
    return t.file_bytes();
  };
}

// The texts are compared letter for letter with what the launcher shows, so a change of wording
// there must be made here too.
const char* const kCantOpen = "Can't open file!";
const char* const kInvalid = "Invalid data in the file!";
const char* const kReadTrailer = "Failed to read data from the file!";
const char* const kMemory = "Insufficient memory!";
const char* const kReadPayload = "Failed to read file or invalid data in file!";
const char* const kTemp = "Can't retrieve the temporary directory!";
const char* const kDecompress = "Failed to decompress data!";
const char* const kNoKernel = "Not found the kernel library!";
const char* const kLoad = "Failed to load kernel library!";
const char* const kKernelInvalid = "The kernel library is invalid!";
const char* const kInterface = "The interface of kernel library is invalid!";

// Allocations that fail are counted as well, so 0 means the file was refused before any memory was
// asked for.
auto allocates_nothing = [](const Outcome& o) { EXPECT_EQ(o.sys.allocations, 0); };
auto directory_created = [](const Outcome& o) {
  EXPECT_TRUE(o.sys.directories.count(lower(kTempDir + kDirName))) << o.sys.trace();
};
// Looks at the whole set, so it fits only cases whose setup makes no folder.
auto directory_not_created = [](const Outcome& o) { EXPECT_TRUE(o.sys.directories.empty()); };

const SequenceCase kCases[] = {
    {"handover", payload_file(), {}, ""},
    {"cant_open_missing", payload_file(), [](FakeSystem& s) { s.files.clear(); }, error(kCantOpen)},
    {"cant_open_module_name_fails", payload_file(), [](FakeSystem& s) { s.module_path_result = 0; },
     error(kCantOpen), [](const Outcome& o) { EXPECT_FALSE(o.called("CreateFileW")); }},
    {"cant_open_module_name_cut", payload_file(), [](FakeSystem& s) { s.module_path_result = 260; },
     error(kCantOpen), [](const Outcome& o) { EXPECT_FALSE(o.called("CreateFileW")); }},
    {"trailer_position_999",
     [] {
       TestPayload t;
       t.exe_size = 999 - t.payload_bytes().size();
       return t.file_bytes();
     },
     {},
     error(kInvalid),
     allocates_nothing},
    {"trailer_position_1000",
     [] {
       TestPayload t;
       t.exe_size = 1000 - t.payload_bytes().size();
       return t.file_bytes();
     },
     {},
     ""},
    {"file_shorter_than_trailer",
     [] { return std::vector<std::uint8_t>(5, 0xA5); },
     {},
     error(kInvalid),
     allocates_nothing},
    {"trailer_magic_differs",
     [] {
       auto f = TestPayload().file_bytes();
       f.back() ^= 0x80;
       return f;
     },
     {},
     error(kInvalid),
     allocates_nothing},
    {"length_3",
     [] { return with_trailer_length(TestPayload().file_bytes(), 3); },
     {},
     error(kInvalid),
     allocates_nothing},
    {"length_4_passes_trailer_then_fields_missing",
     [] {
       return small_payload_file({0xA5, 0xB7, 0x9A, 0x82});
     },
     {},
     error(kInvalid),
     [](const Outcome& o) {
       EXPECT_EQ(o.sys.allocations, 1);
       EXPECT_TRUE(o.called("GetTempPathW"));
     }},
    {"length_equals_position",
     [] {
       auto f = TestPayload().file_bytes();
       return with_trailer_length(f, static_cast<std::uint32_t>(f.size() - 8));
     },
     {},
     error(kInvalid),
     allocates_nothing},
    {"length_position_minus_1",
     payload_file([](TestPayload& t) {
       // At least 999 bytes of payload behind a 1-byte executable.
       std::vector<std::uint8_t> noise(1500);
       std::uint32_t x = 12345;
       for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
       t.files.push_back({"noise.bin", noise});
       t.exe_size = 1;
     }),
     {},
     "",
     [](const Outcome& o) {
       const auto size = o.sys.file(o.sys.module_path)->bytes.size();
       EXPECT_TRUE(o.called("SetFilePointer -" + std::to_string(size - 1) + " FILE_END"))
           << o.sys.trace();
     }},
    {"read_trailer_fails", payload_file(), [](FakeSystem& s) { s.failing_read = 1; },
     error(kReadTrailer), allocates_nothing},
    {"memory_payload", payload_file(), [](FakeSystem& s) { s.failing_allocation = 1; },
     error(kMemory)},
    {"seek_payload_fails", payload_file(), [](FakeSystem& s) { s.failing_seek = 2; },
     error(kReadPayload)},
    {"read_payload_fails", payload_file(), [](FakeSystem& s) { s.failing_read = 2; },
     error(kReadPayload)},
    {"payload_first_word",
     [] {
       TestPayload t;
       auto f = t.file_bytes();
       f[t.exe_size] ^= 1;
       return f;
     },
     {},
     error(kReadPayload)},
    {"temp_path_fails", payload_file(), [](FakeSystem& s) { s.temp_result = 0; }, error(kTemp)},
    {"temp_path_does_not_fit", payload_file(),
     [](FakeSystem& s) { s.temp = "C:\\" + std::string(260, 't') + "\\"; }, error(kTemp)},
    {"key_missing",
     [] {
       return small_payload_file({0xA5, 0xB7, 0x9A, 0x82, 5, 0, 6, 0});
     },
     {},
     error(kInvalid),
     directory_not_created},
    {"directory_name_without_nul",
     [] {
       return raw_payload_file({'a', 'b', 'c'});
     },
     {},
     error(kInvalid),
     directory_not_created},
    {"fixed_words_missing",
     [] { return raw_payload_file(region_words("", payload::kArchiveMagic, std::nullopt)); },
     {},
     error(kInvalid),
     directory_created},
    {"archive_magic_wrong",
     [] { return raw_payload_file(region_words("", 0x033E0F0E, 100)); },
     {},
     error(kInvalid),
     directory_created},
    {"size_zero",
     payload_file([](TestPayload& t) { t.stated_size = 0; }),
     {},
     error(kInvalid),
     directory_created},
    {"size_negative",
     payload_file([](TestPayload& t) { t.stated_size = 0x80000000u; }),
     {},
     error(kInvalid),
     directory_created},
    {"memory_archive", payload_file(), [](FakeSystem& s) { s.failing_allocation = 2; },
     error(kMemory)},
    {"size_smaller_than_archive",
     payload_file([](TestPayload& t) {
       t.stated_size = static_cast<std::uint32_t>(t.archive_bytes().size() - 1);
     }),
     {},
     error(kDecompress)},
    {"size_larger_than_archive",
     payload_file([](TestPayload& t) {
       t.stated_size = static_cast<std::uint32_t>(t.archive_bytes().size() + 99);
     }),
     {},
     ""},
    {"adler32_damaged",
     payload_file([](TestPayload& t) { t.change_stream = [](auto& s) { s.back() ^= 1; }; }),
     {},
     error(kDecompress)},
    {"stream_damaged",
     payload_file([](TestPayload& t) { t.change_stream = [](auto& s) { s[3] ^= 0x40; }; }),
     {},
     error(kDecompress)},
    {"empty_archive",
     payload_file([](TestPayload& t) {
       t.archive = std::vector<std::uint8_t>{};
       t.stated_size = 1;
     }),
     {},
     error(kNoKernel)},
    {"no_kernel_in_archive",
     payload_file([](TestPayload& t) {
       t.files = {{"a.fne", bytes_of("a")}, {"b.fne", bytes_of("b")}};
     }),
     {},
     error(kNoKernel),
     [](const Outcome& o) {
       EXPECT_NE(o.sys.file(kExtractDir + "a.fne"), nullptr);
       EXPECT_NE(o.sys.file(kExtractDir + "b.fne"), nullptr);
       EXPECT_FALSE(o.called("LoadLibrary"));
     }},
    {"kernel_not_a_library",
     payload_file([](TestPayload& t) {
       t.files = {{"krnln.fne", bytes_of("MZ")}};
     }),
     {},
     error(kLoad)},
    {"kernel_without_export",
     payload_file([](TestPayload& t) {
       t.files = {{"krnln.fne", library("k", false)}};
     }),
     {},
     error(kKernelInvalid)},
    {"get_new_sock_refuses", payload_file(), [](FakeSystem& s) { s.get_new_sock_result = 0; },
     error(kInterface), [](const Outcome& o) { EXPECT_EQ(o.sys.get_new_sock_argument, 1000u); }},
    {"record_overrunning_the_archive",
     payload_file([](TestPayload& t) {
       auto a = payload::build_archive(t.files);
       const std::uint8_t tail[] = {'x', 0, 0x40, 0, 0, 0, 1, 2, 3};
       a.insert(a.end(), std::begin(tail), std::end(tail));
       t.archive = a;
     }),
     {},
     "",
     [](const Outcome& o) { EXPECT_EQ(o.sys.file(kExtractDir + "x"), nullptr); }},
    // The stated size is taken as it stands: the buffer is asked for, and
    // a size the heap cannot give is a lack of memory.
    {"size_the_heap_cannot_give",
     payload_file([](TestPayload& t) { t.stated_size = 0x7FFFFFFF; }),
     {},
     error(kMemory),
     [](const Outcome& o) {
       directory_created(o);
       EXPECT_TRUE(o.called("HeapAlloc 2147483647")) << o.sys.trace();
     }},
    {"size_beyond_what_the_stream_can_inflate_to",
     payload_file([](TestPayload& t) { t.stated_size = 1u << 20; }),
     {},
     "",
     [](const Outcome& o) { EXPECT_TRUE(o.called("HeapAlloc 1048576")) << o.sys.trace(); }},
    {"more_libraries_than_are_held",
     payload_file([](TestPayload& t) {
       for (int n = 0; n < 16; ++n)
         t.files.push_back({"x" + std::to_string(n) + ".fne", bytes_of("x")});
     }),
     {},
     error(kLoad)},
    // Zeros after the records read as records without names: each is passed
    // over, and the walk ends at the record limit, before after.dll.
    {"unnamed_records_count_toward_the_record_limit",
     payload_file([](TestPayload& t) {
       auto a = payload::build_archive(t.files);
       a.resize(a.size() + 100000, 0);
       const auto after =
           payload::build_archive(std::vector<ArchiveFile>{{"after.dll", bytes_of("x")}});
       a.insert(a.end(), after.begin(), after.end());
       t.archive = a;
     }),
     {},
     "",
     [](const Outcome& o) {
       EXPECT_NE(o.sys.file(kExtractDir + "iext.fne"), nullptr);
       EXPECT_EQ(o.sys.file(kExtractDir + "after.dll"), nullptr);
       EXPECT_LE(o.sys.calls.size(), 60u) << "work grew with the zeros";
     }},
    {"records_beyond_the_limit_are_not_walked",
     payload_file([](TestPayload& t) {
       t.files.assign(payload::kMaxRecords, ArchiveFile{"a.dat", bytes_of("a")});
       t.files.push_back({"krnln.fne", library("late")});
     }),
     {},
     error(kNoKernel),
     [](const Outcome& o) { EXPECT_EQ(o.sys.file(kExtractDir + "krnln.fne"), nullptr); }},
    {"temp_path_fills_the_buffer", payload_file(),
     [](FakeSystem& s) { s.temp = "C:\\" + std::string(255, 't') + "\\"; }, error(kLoad),
     [](const Outcome& o) {
       directory_not_created(o);
       EXPECT_FALSE(o.called("CreateFileW new"));
       EXPECT_FALSE(o.called("LoadLibrary"));
     }},
};

// Lets the test framework print the case's name on a failure in place of the object's raw bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class MainSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(MainSequenceTest, EndsWithTheStatedMessageOrTheHandOver) {
  const SequenceCase& c = GetParam();
  Outcome o = run_file(c.file(), c.setup);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.message(), c.expected) << o.sys.trace();
  if (c.expected.empty()) {
    EXPECT_EQ(o.sys.entry_called, o.sys.get_new_sock_result);
    EXPECT_EQ(o.sys.image_passed, FakeSystem::kImage);
    EXPECT_EQ(o.sys.live_blocks_at_entry, 0u);
  } else {
    EXPECT_EQ(o.sys.entry_called, 0u);
    EXPECT_EQ(o.sys.live_blocks_at_message, 0u);
    EXPECT_EQ(o.sys.calls.back(), "MessageBoxA " + c.expected);
    EXPECT_EQ(o.sys.message_flags, kMbOk | kMbIconError);
    EXPECT_EQ(o.sys.message_owner, nullptr);
  }
  EXPECT_LE(o.sys.max_live_blocks, 2u);
  EXPECT_EQ(o.sys.live_blocks(), 0u);
  expect_only_libraries_held(o);
  if (c.also) c.also(o);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainSequenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainSequenceOrderTest, MakesTheStatedCallsInOrder) {
  TestPayload t;
  t.files = {{"krnln.fne", library("k")}, {"iext.fne", bytes_of("ix")}};
  const auto file = t.file_bytes();
  const std::size_t l = t.payload_bytes().size();
  const std::size_t s = t.archive_bytes().size();
  Outcome o = run_file(file);
  const std::string d = kExtractDir;
  const std::vector<std::string> expected = {
      "GetModuleFileNameW 260",
      "CreateFileW read C:\\app\\kivorra.exe",
      "SetFilePointer -8 FILE_END",
      "ReadFile 8",
      "HeapAlloc " + std::to_string(l),
      "SetFilePointer -" + std::to_string(l + 8) + " FILE_END",
      "ReadFile " + std::to_string(l),
      "GetTempPathW 260",
      "wsprintfA E_N%X",
      "CreateDirectoryW " + kTempDir + kDirName,
      "HeapAlloc " + std::to_string(s),
      "HeapFree " + std::to_string(l),
      // Each record goes to a new temporary file that replaces the entry.
      "CreateFileW new " + d + "~kv1F4-0.tmp",
      "WriteFile " + std::to_string(t.files[0].data.size()),
      "CloseHandle",
      "MoveFileExW " + d + "~kv1F4-0.tmp " + d + "krnln.fne",
      "CreateFileW new " + d + "~kv1F4-1.tmp",
      "WriteFile 2",
      "CloseHandle",
      "MoveFileExW " + d + "~kv1F4-1.tmp " + d + "iext.fne",
      // Private folders that earlier starts left.
      "FindFirstFileW " + kTempDir + kDirName + "-*",
      // The check of what was written; every library stays open.
      "CreateFileW read " + d + "krnln.fne",
      "ReadFile " + std::to_string(t.files[0].data.size()),
      "ReadFile 1",
      "CreateFileW read " + d + "iext.fne",
      "ReadFile 2",
      "ReadFile 1",
      // What the runtime may load.
      "HeapAlloc 8874",
      "SetEnvironmentVariableW",
      "HeapFree 8874",
      "SetDefaultDllDirectories",
      "LoadLibraryExW " + d + "krnln.fne",
      "GetProcAddress GetNewSock",
      "GetNewSock 1000",
      "CloseHandle",
      "HeapFree " + std::to_string(s),
      "RuntimeEntry",
  };
  EXPECT_EQ(o.sys.calls, expected) << o.sys.trace();
}

TEST(MainSequenceOrderTest, FreesTheArchiveBufferFirstWhenInflationFails) {
  TestPayload t;
  // Damages the end of the stream, so inflation fails while both buffers are held.
  t.change_stream = [](auto& s) { s.back() ^= 1; };
  const std::size_t l = t.payload_bytes().size();
  const std::size_t s = t.archive_bytes().size();
  Outcome o = run_file(t.file_bytes());
  std::vector<std::string> heap;
  for (const auto& c : o.sys.calls) {
    // Keeps the heap calls and the message box and drops the rest, so the order of release can be
    // compared without listing every call.
    if (c.rfind("Heap", 0) == 0 || c.rfind("MessageBoxA", 0) == 0) heap.push_back(c);
  }
  // A normal start releases the payload first, once inflation is done. Here the archive buffer
  // goes first and the message comes after both.
  EXPECT_EQ(heap, (std::vector<std::string>{
                      "HeapAlloc " + std::to_string(l), "HeapAlloc " + std::to_string(s),
                      "HeapFree " + std::to_string(s), "HeapFree " + std::to_string(l),
                      "MessageBoxA " + error(kDecompress)}));
}

TEST(ExtractionTest, WritesEveryRecordIntoTheGeneratedOrStoredDirectory) {
  // The empty name stands for the generated folder; the other is used as stored.
  for (const std::string dir : {"", "MyRuntime"}) {
    TestPayload t;
    t.directory_name = dir;
    t.files = {{"krnln.fne", library("k")}, {"empty.dat", {}}, {"iext.fne", bytes_of("ext")}};
    Outcome o = run_file(t.file_bytes());
    ASSERT_EQ(o.message(), "") << dir;
    const std::string base = kTempDir + (dir.empty() ? kDirName : dir) + "\\";
    for (const auto& f : t.files) {
      const auto* written = o.sys.file(base + f.name);
      // Checked apart from the bytes because of empty.dat: a record without data must still leave
      // a file, not nothing.
      ASSERT_NE(written, nullptr) << base + f.name;
      EXPECT_EQ(written->bytes, f.data) << f.name;
    }
    EXPECT_EQ(o.sys.loaded_path, base + "krnln.fne");
  }
}

TEST(ExtractionTest, SecondRunReusesTheDirectoryAndOverwritesEveryFile) {
  TestPayload t;
  Outcome o;
  o.sys.put_file(o.sys.module_path, t.file_bytes());
  run(o);
  ASSERT_EQ(o.message(), "");
  o.sys.end_process();
  o.sys.put_file(kExtractDir + "iext.fne", bytes_of("tampered"));
  o.sys.put_file(kExtractDir + "krnln.fne", library("old"));
  run(o);
  EXPECT_TRUE(o.sys.messages.empty()) << o.sys.trace();
  EXPECT_EQ(o.sys.file(kExtractDir + "iext.fne")->bytes, t.files[1].data);
  EXPECT_EQ(o.sys.loaded_bytes, t.files[0].data);
}

TEST(ExtractionTest, LoadsTheLastKernelRecordInAnyLetterCaseUnderItsStoredName) {
  TestPayload t;
  t.files = {{"krnln.fne", library("first")},
             {"iext.fne", bytes_of("i")},
             {"KRNLN.FNR", library("second")}};
  Outcome o = run_file(t.file_bytes());
  ASSERT_EQ(o.message(), "") << o.sys.trace();
  // Of two kernel records the later one wins, and the path keeps the record's own capitals.
  EXPECT_EQ(o.sys.loaded_path, kExtractDir + "KRNLN.FNR");
  EXPECT_EQ(o.sys.loaded_bytes, library("second"));
  // The earlier kernel is still extracted like any other record; it is just not the one loaded.
  EXPECT_NE(o.sys.file(kExtractDir + "krnln.fne"), nullptr);
}

TEST(ExtractionTest, RecordNamesDifferingOnlyInCaseAreOneFileHoldingTheLast) {
  TestPayload t;
  // Both names share one entry, so the second record replaces the first. The check before loading
  // must therefore accept the last record's bytes for that file.
  t.files = {{"krnln.fne", library("first")}, {"KRNLN.FNE", library("second")}};
  Outcome o = run_file(t.file_bytes());
  ASSERT_EQ(o.message(), "") << o.sys.trace();
  EXPECT_EQ(o.sys.loaded_bytes, library("second"));
}

TEST(ExtractionTest, SkipsARecordWhosePathWouldNotFit) {
  TestPayload t;
  // The setup's temporary folder has 3 + 40 + 1 = 44 characters, 36 more than the default. The
  // record's path comes to 296 whatever the length of the generated folder name.
  const std::string long_name(300 - kExtractDir.size() - 40, 'n');
  t.files = {{"krnln.fne", library("k")}, {long_name, bytes_of("x")}};
  Outcome o = run_file(t.file_bytes(),
                       [](FakeSystem& s) { s.temp = "C:\\" + std::string(40, 't') + "\\"; });
  EXPECT_EQ(o.message(), "") << o.sys.trace();
  // No call may mention the name: the record is dropped before the system is asked for anything.
  for (const auto& c : o.sys.calls) EXPECT_EQ(c.find(long_name), std::string::npos) << c;
}

// (a) Only plain file names are ever written; a stored directory name that
// is not one is invalid data.
TEST(SafeFormTest, SkipsRecordsWhoseNamesAreNotPlainFileNames) {
  TestPayload t;
  const std::vector<std::string> bad = {
      "..\\evil.dll", "sub\\x.dll", "../up.dll", "C:evil.dll", "CON",
      "nul.txt",      "x.",         "x ",        "..",         ""};
  // Two dots inside a name are harmless, so this record must be written; it guards against a rule
  // that is too strict.
  t.files = {{"krnln.fne", library("k")}, {"a..b.dll", bytes_of("fine")}};
  // All of these carry the same bytes, so one that slipped through under another name would still
  // be noticed.
  for (const auto& name : bad) t.files.push_back({name, bytes_of("planted")});
  Outcome o = run_file(t.file_bytes());
  EXPECT_EQ(o.message(), "") << o.sys.trace();
  EXPECT_NE(o.sys.file(kExtractDir + "a..b.dll"), nullptr);
  for (const auto& [key, f] : o.sys.files) {
    if (key == lower(o.sys.module_path)) continue;
    // Apart from the module itself, each file must lie in the extraction folder, wherever its
    // record's name pointed.
    EXPECT_EQ(key.rfind(lower(kExtractDir), 0), 0u) << f.path;
    EXPECT_NE(f.bytes, bytes_of("planted")) << f.path;
  }
}

TEST(SafeFormTest, RefusesAStoredDirectoryNameThatIsNotPlain) {
  for (const std::string dir : {"..", "..\\..\\Windows", "a/b", "C:", "NUL", "dir."}) {
    TestPayload t;
    t.directory_name = dir;
    Outcome o = run_file(t.file_bytes());
    EXPECT_EQ(o.message(), error(kInvalid)) << dir;
    EXPECT_TRUE(o.sys.directories.empty()) << dir;
    EXPECT_FALSE(o.called("CreateFileW new")) << dir;
  }
}

// (b) Nothing planted is loaded, and no start is refused that a folder of
// the launcher's own can serve. Every library (the kernel and every .fnr or
// .fne record) must hold its record's bytes in the folder it is loaded
// from. Where the shared folder cannot give that, the records go into a new
// private folder beside it; only when that fails too is the start refused.
// A data record that cannot be written is skipped.
const std::string kPrivateDir = kTempDir + kDirName + "-1F4-2A-0\\";
const std::string kSecondPrivateDir = kTempDir + kDirName + "-1F4-2A-1\\";

// Cuts the closing backslash, since the fake keeps folders without one. An empty path stays empty.
std::string folder_of(const std::string& path) { return path.substr(0, path.size() - 1); }

struct FolderCase {
  const char* name;
  std::function<void(TestPayload&)> change;  // the payload, when not the default one
  std::function<void(FakeSystem&)> setup;
  std::string expected;     // the message; "" for the hand-over
  std::string loaded_from;  // the folder the kernel is loaded from, on hand-over
  std::function<void(const Outcome&)> also = {};
};

// Puts a file in place that can be read but not replaced, as when a running program has it loaded.
void hold(FakeSystem& s, const std::string& path, std::vector<std::uint8_t> bytes) {
  s.put_file(path, std::move(bytes));
  s.write_locked.insert(lower(path));
}

// Serves the comparisons in the table: files[0] is the kernel and files[1] is iext.fne.
const TestPayload kDefault;
const std::vector<std::uint8_t>& kernel_bytes() { return kDefault.files[0].data; }
// Becomes the third record after the two libraries, so the third WriteFile is the one that writes
// it.
void with_data_record(TestPayload& t) { t.files.push_back({"data.bin", bytes_of("data record")}); }

void add_existing_private_folder(FakeSystem& s, const std::string& dir) {
  s.directories.insert(lower(folder_of(dir)));
  // The planted kernel can be loaded, so using a folder that already existed would show in
  // loaded_path and loaded_bytes.
  s.put_file(dir + "krnln.fne", library("planted"));
}

// clang-format off
const FolderCase kFolderCases[] = {
    // A different kernel held open (a copy from another build running).
    {"kernel_held_and_different", {},
     [](FakeSystem& s) { hold(s, kExtractDir + "krnln.fne", library("planted")); }, "", kPrivateDir,
     [](const Outcome& o) {
       std::vector<std::string> made;
       for (const auto& c : o.sys.calls) {
         if (c.rfind("CreateDirectoryW", 0) == 0) made.push_back(c);
       }
       EXPECT_EQ(made, (std::vector<std::string>{"CreateDirectoryW " + folder_of(kExtractDir),
                                                 "CreateDirectoryW " + folder_of(kPrivateDir)}));
       const auto* iext = o.sys.file(kPrivateDir + "iext.fne");
       ASSERT_NE(iext, nullptr);
       EXPECT_EQ(iext->bytes, kDefault.files[1].data);
     }},
    {"kernel_held_identical_by_a_running_copy", {},
     [](FakeSystem& s) { hold(s, kExtractDir + "krnln.fne", kernel_bytes()); }, "", kExtractDir},
    {"other_library_held_and_different", {},
     [](FakeSystem& s) { hold(s, kExtractDir + "iext.fne", library("planted")); }, "", kPrivateDir},
    {"other_library_held_longer", {},
     [](FakeSystem& s) {
       auto longer = kDefault.files[1].data;
       // The record's bytes are all there with one more behind them, so comparing only the
       // record's length would accept the file.
       longer.push_back('!');
       hold(s, kExtractDir + "iext.fne", longer);
     },
     "", kPrivateDir},
    {"library_neither_there_nor_creatable", {},
     [](FakeSystem& s) { s.write_locked.insert(lower(kExtractDir + "iext.fne")); }, "", kPrivateDir},
    {"fnr_library_held_and_different",
     [](TestPayload& t) { t.files.push_back({"extra.FNR", bytes_of("another library")}); },
     [](FakeSystem& s) { hold(s, kExtractDir + "extra.fnr", bytes_of("planted")); }, "", kPrivateDir},
    {"folder_at_a_library_name", {},
     [](FakeSystem& s) { s.directories.insert(lower(kExtractDir + "iext.fne")); }, "", kPrivateDir},
    {"folder_at_the_kernel_name", {},
     [](FakeSystem& s) { s.directories.insert(lower(kExtractDir + "krnln.fne")); }, "", kPrivateDir},
    {"file_at_the_folder_name", {},
     [](FakeSystem& s) { s.put_file(folder_of(kExtractDir), bytes_of("a file")); }, "", kPrivateDir},
    {"folder_read_only_and_empty", {},
     [](FakeSystem& s) {
       s.directories.insert(lower(folder_of(kExtractDir)));
       // The folder exists, so the attempt to create it is refused, and no record can be placed in
       // it.
       s.read_only.insert(lower(folder_of(kExtractDir)));
     },
     "", kPrivateDir},
    {"kernel_written_in_part", {}, [](FakeSystem& s) { s.short_write = 1; }, "", kPrivateDir,
     [](const Outcome& o) { EXPECT_EQ(o.sys.file(kExtractDir + "krnln.fne"), nullptr); }},
    // The private folder is made new: an entry of its name is never used.
    {"private_name_taken_by_a_folder", {},
     [](FakeSystem& s) {
       hold(s, kExtractDir + "krnln.fne", library("planted"));
       add_existing_private_folder(s, kPrivateDir);
     },
     "", kSecondPrivateDir},
    {"private_name_taken_by_a_file", {},
     [](FakeSystem& s) {
       hold(s, kExtractDir + "krnln.fne", library("planted"));
       s.put_file(folder_of(kPrivateDir), bytes_of("a file"));
     },
     "", kSecondPrivateDir},
    {"every_private_name_taken", {},
     [](FakeSystem& s) {
       hold(s, kExtractDir + "krnln.fne", library("planted"));
       for (int n = 0; n < 16; ++n) {
         add_existing_private_folder(s, kTempDir + kDirName + "-1F4-2A-" + std::string(1, "0123456789ABCDEF"[n]) + "\\");
       }
     },
     error(kLoad), ""},
    // A broken temporary folder: what a private folder cannot serve either
    // keeps the message, and leaves nothing behind.
    {"temp_folder_read_only", {}, [](FakeSystem& s) { s.read_only.insert("c:\\temp"); }, error(kLoad), "",
     [](const Outcome& o) { EXPECT_TRUE(o.sys.directories.empty()); }},
    {"temp_folder_read_only_after_an_earlier_start", {},
     [](FakeSystem& s) {
       s.directories.insert(lower(folder_of(kExtractDir)));
       for (const auto& f : kDefault.files) s.put_file(kExtractDir + f.name, f.data);
       s.read_only = {"c:\\temp", lower(folder_of(kExtractDir))};
     },
     "", kExtractDir},
    {"temp_folder_full", {}, [](FakeSystem& s) { s.disk_free = kernel_bytes().size() - 1; }, error(kLoad), "",
     [](const Outcome& o) {
       EXPECT_TRUE(o.called("CreateDirectoryW " + folder_of(kPrivateDir))) << "a private folder was tried";
       EXPECT_EQ(o.sys.file(kExtractDir + "krnln.fne"), nullptr);
       EXPECT_EQ(o.sys.file(kPrivateDir + "krnln.fne"), nullptr);
     }},
    // Data records cannot block a start.
    {"folder_at_a_data_record", with_data_record,
     [](FakeSystem& s) { s.directories.insert(lower(kExtractDir + "data.bin")); }, "", kExtractDir},
    {"data_record_held_and_different", with_data_record,
     [](FakeSystem& s) { hold(s, kExtractDir + "data.bin", bytes_of("planted")); }, "", kExtractDir},
    {"data_record_written_in_part", with_data_record, [](FakeSystem& s) { s.short_write = 3; }, "", kExtractDir,
     [](const Outcome& o) { EXPECT_EQ(o.sys.file(kExtractDir + "data.bin"), nullptr); }},
    // An unnamed record is passed over like any name that is not a file's.
    {"unnamed_record_first",
     [](TestPayload& t) {
       t.files = {{"", bytes_of("no name")}, {"krnln.fnr", library("k")}, {"iext.fne", bytes_of("ext")}};
     },
     {}, "", kExtractDir,
     [](const Outcome& o) {
       const auto* iext = o.sys.file(kExtractDir + "iext.fne");
       ASSERT_NE(iext, nullptr);
       EXPECT_EQ(iext->bytes, bytes_of("ext"));
     }},
};
// clang-format on

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTest, LoadsOnlyVerifiedLibrariesFromTheSharedOrAPrivateFolder) {
  const FolderCase& c = GetParam();
  TestPayload t;
  if (c.change) c.change(t);
  Outcome o;
  o.sys.put_file(o.sys.module_path, t.file_bytes());
  if (c.setup) c.setup(o.sys);
  const auto files_before = o.sys.files;
  const auto directories_before = o.sys.directories;
  run(o);
  EXPECT_EQ(o.message(), c.expected) << o.sys.trace();

  const payload::ArchiveFile* kernel = nullptr;
  for (const auto& f : t.files) {
    if (payload::is_kernel_name(f.name)) kernel = &f;
  }
  ASSERT_NE(kernel, nullptr);
  if (c.expected.empty()) {
    EXPECT_EQ(o.sys.loaded_path, c.loaded_from + kernel->name) << o.sys.trace();
    EXPECT_EQ(o.sys.loaded_bytes, kernel->data);
    EXPECT_EQ(o.sys.entry_called, o.sys.get_new_sock_result);
  } else {
    EXPECT_FALSE(o.called("LoadLibrary"));
  }
  // Every file at a record's name is the record's bytes or was there
  // before, untouched: nothing written in part, nothing held overwritten.
  for (const auto& entry : o.sys.files) {
    // Named, not bound: clang before 16 cannot capture structured bindings.
    const auto& key = entry.first;
    const auto& f = entry.second;
    EXPECT_EQ(key.find("~kv"), std::string::npos) << "temporary file left: " << f.path;
    const auto before = files_before.find(key);
    if (before != files_before.end() && before->second.bytes == f.bytes) continue;
    const auto holds_record = [&](const payload::ArchiveFile& r) {
      return !r.name.empty() && key.ends_with("\\" + lower(r.name)) && f.bytes == r.data;
    };
    EXPECT_TRUE(std::any_of(t.files.begin(), t.files.end(), holds_record))
        << "not a record's bytes: " << f.path;
  }
  // The only new folders are the shared one and the one loaded from.
  for (const auto& d : o.sys.directories) {
    if (directories_before.count(d) || d == lower(folder_of(kExtractDir))) continue;
    EXPECT_EQ(d, lower(folder_of(c.loaded_from))) << "folder left behind";
  }
  expect_only_libraries_held(o);
  EXPECT_EQ(o.sys.live_blocks(), 0u);
  if (c.also) c.also(o);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What is already in the directory is replaced, never written through.
TEST(SafeFormTest, ReplacesEntriesInsteadOfWritingThroughThem) {
  const std::string victim = "C:\\Users\\me\\precious.dll";
  struct Case {
    const char* name;
    std::function<void(FakeSystem&)> setup;
    std::string expected;
  };
  const Case cases[] = {
      {"hard_link_to_a_file_outside",
       [&](FakeSystem& s) {
         s.put_file(victim, bytes_of("precious"));
         s.put_file(kExtractDir + "krnln.fne", bytes_of("precious"));
         s.hard_links[lower(kExtractDir + "krnln.fne")] = lower(victim);
       },
       ""},
      {"leftover_temporary_name",
       [](FakeSystem& s) { s.put_file(kExtractDir + "~kv1F4-0.tmp", bytes_of("left over")); }, ""},
      {"directory_in_the_way",
       [](FakeSystem& s) { s.directories.insert(lower(kExtractDir + "iext.fne")); }, ""},
  };
  const TestPayload t;
  for (const Case& c : cases) {
    Outcome o = run_file(t.file_bytes(), c.setup);
    EXPECT_EQ(o.message(), c.expected) << c.name << "\n" << o.sys.trace();
    if (o.sys.file(victim)) {
      EXPECT_EQ(o.sys.file(victim)->bytes, bytes_of("precious")) << c.name;
    }
    if (c.expected.empty()) {
      EXPECT_EQ(o.sys.file(kExtractDir + "krnln.fne")->bytes, t.files[0].data) << c.name;
    }
    for (const auto& [key, f] : o.sys.files) {
      if (key.find("~kv") == std::string::npos) continue;
      EXPECT_EQ(f.bytes, bytes_of("left over")) << c.name << ": temporary file left: " << f.path;
    }
    expect_only_libraries_held(o);
  }
}

// Another copy writing a library the same way: a new temporary file that
// is to replace the library's entry. True when it did.
bool replaced_by_a_writer(FakeSystem& sys, const std::string& path) {
  const std::u16string temporary = utf16(kExtractDir + "~kv99-0.tmp");
  System::File f;
  EXPECT_TRUE(sys.create_new_file(temporary.c_str(), f));
  sys.close(f);
  const bool replaced = sys.replace_file(temporary.c_str(), utf16(path).c_str());
  EXPECT_TRUE(sys.delete_file(temporary.c_str()));
  return replaced;
}

TEST(SafeFormTest, KeepsTheKernelFileOpenAgainstWritersUntilLoaded) {
  bool replaced = true;
  Outcome o = run_file(TestPayload().file_bytes(), [&](FakeSystem& s) {
    s.before_load = [&](FakeSystem& sys) {
      replaced = replaced_by_a_writer(sys, kExtractDir + "krnln.fne");
    };
  });
  EXPECT_EQ(o.message(), "");
  EXPECT_TRUE(o.sys.kernel_held_at_load);
  EXPECT_FALSE(replaced) << "a writer got at the kernel file between check and load";
  EXPECT_EQ(o.sys.loaded_bytes, TestPayload().files[0].data);
}

// Every verified library stays open for reading after the hand-over, so
// that what the runtime loads later is what was checked; the runtime learns
// the folder and the libraries' names.
TEST(SafeFormTest, HoldsEveryVerifiedLibraryAndNamesThemForTheRuntime) {
  TestPayload t;
  t.files.push_back({"readme.txt", bytes_of("data")});
  t.files.push_back({"extra.FNR", bytes_of("another library")});
  Outcome o = run_file(t.file_bytes());
  ASSERT_EQ(o.message(), "") << o.sys.trace();
  std::vector<std::string> held = o.sys.open_at_entry;
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{lower(kExtractDir + "extra.fnr"),
                                            lower(kExtractDir + "iext.fne"),
                                            lower(kExtractDir + "krnln.fne")}));
  for (const char* name : {"iext.fne", "krnln.fne", "extra.FNR"}) {
    EXPECT_FALSE(replaced_by_a_writer(o.sys, kExtractDir + name)) << name;
    EXPECT_FALSE(o.sys.delete_file(utf16(kExtractDir + name).c_str())) << name;
  }
  EXPECT_TRUE(replaced_by_a_writer(o.sys, kExtractDir + "readme.txt")) << "a data record";
  EXPECT_EQ(o.sys.verified_libraries, kExtractDir + "|krnln.fne|iext.fne|extra.FNR");
}

// Names outside any one code page: the executable's folder, the temporary
// folder and the records' names reach the system as UTF-16. (The fake's
// ANSI code page is UTF-8; a name that is no text of it is not written.)
TEST(WidePathTest, FoldersAndNamesOutsideTheCodePage) {
  TestPayload t;
  t.files.push_back({"说明.txt", bytes_of("readme")});
  t.files.push_back({"\xFF\xFE.dat", bytes_of("not text")});
  Outcome o = run_file(t.file_bytes(), [](FakeSystem& s) {
    s.temp = "C:\\users\\张三\\AppData\\Local\\Temp\\";
    s.put_directory("C:\\users\\张三\\AppData\\Local\\Temp");
  });
  // The fake's module path is set by run_file; start again from 下载.
  Outcome moved;
  moved.sys.module_path = "C:\\下载\\kivorra.exe";
  moved.sys.temp = o.sys.temp;
  moved.sys.put_file(moved.sys.module_path, t.file_bytes());
  run(moved);
  for (const Outcome* r : {&o, &moved}) {
    ASSERT_EQ(r->message(), "") << r->sys.trace();
    const std::string dir = r->sys.temp + kDirName + "\\";
    EXPECT_EQ(r->sys.loaded_path, dir + "krnln.fne");
    ASSERT_NE(r->sys.file(dir + "说明.txt"), nullptr) << r->sys.trace();
    EXPECT_EQ(r->sys.file(dir + "说明.txt")->bytes, bytes_of("readme"));
    EXPECT_EQ(r->sys.verified_libraries, dir + "|krnln.fne|iext.fne");
    for (const auto& [key, f] : r->sys.files)
      EXPECT_EQ(key.find(".dat"), std::string::npos) << f.path;
  }
}

// The temporary file's name fits wherever the record's own name fits: the
// kernel's path is the temporary folder, "E_N60005\\" and "krnln.fne".
TEST(WidePathTest, TemporaryNamesFitWhereTheFinalNameFits) {
  for (std::size_t length = 225; length <= 251; ++length) {
    const std::string temp = "C:\\" + std::string(length - 4, 't') + "\\";
    ASSERT_EQ(temp.size(), length);
    Outcome o = run_file(TestPayload().file_bytes(), [&](FakeSystem& s) { s.temp = temp; });
    const bool fits = length + kDirName.size() + 1 + std::string("krnln.fne").size() < kPathSize;
    EXPECT_EQ(o.message(), fits ? "" : error(kLoad)) << length << "\n" << o.sys.trace();
    if (fits) {
      EXPECT_EQ(o.sys.loaded_path, temp + kDirName + "\\krnln.fne") << length;
    }
    for (const auto& [key, f] : o.sys.files) {
      EXPECT_EQ(key.find('~'), std::string::npos) << length << ": temporary file left: " << f.path;
    }
  }
}

// (d) Private folders stay few: each start removes those of earlier starts
// of this directory name, once their process is gone and nothing holds
// their libraries; only record files and the folder itself go.
const std::string kOldPrivate = kTempDir + kDirName + "-1F4-3\\";
const std::string kStalePrivate = kTempDir + kDirName + "-99-1234-0\\";

void leave_private_folder(FakeSystem& s, const std::string& dir) {
  s.put_directory(folder_of(dir));
  for (const auto& f : kDefault.files) s.put_file(dir + f.name, f.data);
}

struct StaleCase {
  const char* name;
  std::string dir;  // the folder left behind
  std::function<void(FakeSystem&)> setup;
  bool removed;
};

const StaleCase kStaleCases[] = {
    {"left_by_an_earlier_version", kOldPrivate, {}, true},
    {"left_by_a_process_that_ended", kStalePrivate, {}, true},
    {"left_under_this_process_id", kTempDir + kDirName + "-1F4-5-0\\", {}, true},
    {"of_a_running_process", kStalePrivate, [](FakeSystem& s) { s.running.insert(0x99); }, false},
    {"library_held", kStalePrivate,
     [](FakeSystem& s) {
       System::File f;
       ASSERT_TRUE(s.open_for_reading(utf16(kStalePrivate + "iext.fne").c_str(), f));
     },
     false},
    {"a_link_to_a_folder", kStalePrivate,
     [](FakeSystem& s) { s.linked_folders.insert(lower(folder_of(kStalePrivate))); }, false},
    {"name_with_a_leading_zero", kTempDir + kDirName + "-01F4-3\\", {}, false},
    {"name_in_lower_case_digits", kTempDir + kDirName + "-1f4-3\\", {}, false},
    {"name_with_one_group", kTempDir + kDirName + "-1F4\\", {}, false},
    {"name_with_four_groups", kTempDir + kDirName + "-1-2-3-4\\", {}, false},
    {"name_of_another_directory", kTempDir + kDirName + "0-1-2\\", {}, false},
    {"name_with_nine_digits", kTempDir + kDirName + "-123456789-1\\", {}, false},
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

class StaleFolderTest : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleFolderTest, RemovesOnlyStalePrivateFolders) {
  const StaleCase& c = GetParam();
  Outcome o;
  o.sys.put_file(o.sys.module_path, TestPayload().file_bytes());
  leave_private_folder(o.sys, c.dir);
  if (c.setup) c.setup(o.sys);
  run(o);
  ASSERT_EQ(o.message(), "") << o.sys.trace();
  EXPECT_EQ(o.sys.loaded_path, kExtractDir + "krnln.fne");
  EXPECT_EQ(o.sys.directories.count(lower(folder_of(c.dir))), c.removed ? 0u : 1u) << o.sys.trace();
  for (const auto& f : kDefault.files) {
    EXPECT_EQ(o.sys.file(c.dir + f.name) == nullptr, c.removed) << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleFolderTest, ::testing::ValuesIn(kStaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StaleFolderTest, LeavesWhatIsNotARecordFile) {
  Outcome o;
  o.sys.put_file(o.sys.module_path, TestPayload().file_bytes());
  leave_private_folder(o.sys, kStalePrivate);
  o.sys.put_file(kStalePrivate + "mine.txt", bytes_of("mine"));
  o.sys.put_directory(kStalePrivate + "sub");
  o.sys.put_file(kStalePrivate + "sub\\krnln.fne", bytes_of("kept"));
  run(o);
  ASSERT_EQ(o.message(), "") << o.sys.trace();
  EXPECT_EQ(o.sys.file(kStalePrivate + "krnln.fne"), nullptr);
  EXPECT_EQ(o.sys.file(kStalePrivate + "iext.fne"), nullptr);
  EXPECT_NE(o.sys.file(kStalePrivate + "mine.txt"), nullptr);
  EXPECT_NE(o.sys.file(kStalePrivate + "sub\\krnln.fne"), nullptr);
  EXPECT_EQ(o.sys.directories.count(lower(folder_of(kStalePrivate))), 1u);
}

// Ten starts in a row against a shared folder that a different kernel
// blocks, each a process that then ends: at most two private folders at
// any time. A start while an earlier one still runs leaves its folder.
TEST(StaleFolderTest, TenStartsAgainstABlockedSharedFolderLeaveFewFolders) {
  Outcome o;
  o.sys.put_file(o.sys.module_path, TestPayload().file_bytes());
  hold(o.sys, kExtractDir + "krnln.fne", library("planted"));
  const auto private_folders = [&] {
    std::size_t n = 0;
    for (const auto& d : o.sys.directories) n += d.rfind(lower(kTempDir + kDirName + "-"), 0) == 0;
    return n;
  };
  for (std::uint32_t start = 0; start < 10; ++start) {
    o.sys.pid = 0x1F4 + (start % 2) * 4;  // ids come back
    o.sys.tick += 1000;
    o.sys.messages.clear();
    run(o);
    ASSERT_EQ(o.message(), "") << start << "\n" << o.sys.trace();
    EXPECT_LE(private_folders(), 2u) << start;
    o.sys.end_process();
  }
  const std::string running_dir =
      folder_of(o.sys.loaded_path.substr(0, o.sys.loaded_path.rfind('\\') + 1));
  o.sys.pid = 0x300;
  o.sys.tick += 1000;
  run(o);  // still running: its libraries are held
  o.sys.pid = 0x304;
  o.sys.tick += 1000;
  o.sys.messages.clear();
  run(o);
  ASSERT_EQ(o.message(), "") << o.sys.trace();
  EXPECT_EQ(private_folders(), 2u);
  EXPECT_EQ(o.sys.directories.count(lower(running_dir)), 0u) << "the ended start's folder goes";
}

// (c) The kernel library is loaded by full path with the search path
// restricted first.
TEST(SafeFormTest, LoadsByFullPathWithTheSearchRestricted) {
  Outcome o = run_file(TestPayload().file_bytes());
  ASSERT_EQ(o.message(), "");
  // Sampled inside LoadLibraryExA, so restricting the search after the load would not satisfy it.
  EXPECT_TRUE(o.sys.search_restricted_at_load);
  EXPECT_EQ(o.sys.loaded_path, kExtractDir + "krnln.fne");
}

}  // namespace
}  // namespace kv::launcher::testing
