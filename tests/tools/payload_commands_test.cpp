// kvtool's payload commands, called as kvtool calls them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "launcher/host/payload_file.h"
#include "tests/common/test_payloads.h"
#include "tools/command.h"

namespace kv::tool {
namespace {

namespace fs = std::filesystem;
using launcher::testing::bytes_of;

int kvtool(const std::string& verb, const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"kvtool", "payload", verb.c_str()};
  for (const auto& a : args) argv.push_back(a.c_str());
  constexpr AddGroup kPayload[] = {add_payload_commands};
  return run_kvtool(kPayload, argv);
}

void put(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Output {
  int rc = -1;
  std::string out, err;
};

// The command with its standard output and error captured.
Output kvtool_output(const std::string& verb, const std::vector<std::string>& args) {
  Output o;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  o.rc = kvtool(verb, args);
  o.out = ::testing::internal::GetCapturedStdout();
  o.err = ::testing::internal::GetCapturedStderr();
  return o;
}

class PayloadCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "kvpayloadXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    exe = dir / "launcher.exe";
    put(exe, std::vector<std::uint8_t>(2048, 0x4D));
    put(dir / "krnln.fne", bytes_of("kernel library bytes"));
    put(dir / "iext.fne", std::vector<std::uint8_t>(5000, 7));
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, exe;
};

TEST_F(PayloadCommandsTest, AppendListExtractRoundTrip) {
  const fs::path out = dir / "app.exe";
  ASSERT_EQ(
      kvtool("append", {"--dir", "Rt", "--id", "0x60005", "--key", "123", "-o", out.string(),
                        exe.string(), (dir / "krnln.fne").string(), (dir / "iext.fne").string()}),
      0);
  const auto app = get(out);
  const auto original = get(exe);
  ASSERT_GT(app.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), app.begin()))
      << "the executable is kept as it was";
  auto contents = payload::read_payload(app);
  ASSERT_TRUE(contents.ok()) << contents.error().message;
  EXPECT_EQ(contents->directory_name, "Rt");
  EXPECT_EQ(contents->identifier, 0x60005u);
  EXPECT_EQ(contents->key, 123u);

  EXPECT_EQ(kvtool("list", {out.string()}), 0);
  ASSERT_EQ(kvtool("extract", {out.string(), (dir / "x").string()}), 0);
  EXPECT_EQ(get(dir / "x" / "krnln.fne"), get(dir / "krnln.fne"));
  EXPECT_EQ(get(dir / "x" / "iext.fne"), get(dir / "iext.fne"));
}

TEST_F(PayloadCommandsTest, RefusesBadInputWithNonZeroExit) {
  const std::string o = (dir / "o.exe").string();
  put(dir / "CON.dll", bytes_of("x"));
  struct Case {
    const char* name;
    std::string verb;
    std::vector<std::string> args;
    int rc;
  };
  const Case cases[] = {
      {"no_output", "append", {exe.string(), (dir / "krnln.fne").string()}, 2},
      {"no_files", "append", {"-o", o, exe.string()}, 2},
      {"bad_id",
       "append",
       {"--id", "0x1FFFFFFFF", "-o", o, exe.string(), (dir / "krnln.fne").string()},
       2},
      {"negative_key",
       "append",
       {"--key", "-1", "-o", o, exe.string(), (dir / "krnln.fne").string()},
       2},
      {"unknown_option",
       "append",
       {"--zip", "-o", o, exe.string(), (dir / "krnln.fne").string()},
       2},
      {"missing_input", "append", {"-o", o, exe.string(), (dir / "nope").string()}, 4},
      {"no_kernel", "append", {"-o", o, exe.string(), (dir / "iext.fne").string()}, 5},
      {"device_name",
       "append",
       {"-o", o, exe.string(), (dir / "krnln.fne").string(), (dir / "CON.dll").string()},
       5},
      {"bad_directory_name",
       "append",
       {"--dir", "..", "-o", o, exe.string(), (dir / "krnln.fne").string()},
       5},
      {"list_without_payload", "list", {exe.string()}, 3},
      {"extract_without_payload", "extract", {exe.string(), (dir / "y").string()}, 3},
      {"list_two_args", "list", {exe.string(), exe.string()}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvtool(c.verb, c.args), c.rc) << c.name;
  }
  EXPECT_FALSE(fs::exists(o)) << "nothing written after a refusal";
}

// An executable with a payload made by another writer: any archive bytes,
// any stated size, any directory name.
std::vector<std::uint8_t> exe_with_archive(const std::vector<std::uint8_t>& archive,
                                           std::optional<std::uint32_t> stated_size = {},
                                           const std::string& directory_name = "") {
  payload::PayloadParts parts;
  parts.key = 0x01020304;
  parts.directory_name = directory_name;
  parts.uncompressed_size = stated_size.value_or(static_cast<std::uint32_t>(archive.size()));
  parts.stream = payload::compress_archive(archive);
  auto out = std::vector<std::uint8_t>(1100, 0);
  const auto p = payload::build_payload(parts);
  out.insert(out.end(), p.begin(), p.end());
  const auto t = payload::build_trailer(static_cast<std::uint32_t>(p.size()));
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

TEST_F(PayloadCommandsTest, ExtractNeverWritesOutsideTheDirectory) {
  const fs::path target = dir / "target";
  fs::create_directories(target / "sub");
  put(dir / "outside.dll", bytes_of("original"));
  // A link planted inside the target directory must not be followed.
  fs::create_symlink(dir / "outside.dll", target / "krnln.fne");
  put(dir / "evil.exe", exe_with_archive(payload::build_archive(std::vector<payload::ArchiveFile>{
                            {"krnln.fne", bytes_of("K")},
                            {"../outside.dll", bytes_of("escaped")},
                            {"sub/../../outside.dll", bytes_of("escaped")},
                            {"iext.fne", bytes_of("I")}})));
  EXPECT_EQ(kvtool("extract", {(dir / "evil.exe").string(), target.string()}), 5);
  EXPECT_EQ(get(dir / "outside.dll"), bytes_of("original"));
  EXPECT_TRUE(fs::is_symlink(target / "krnln.fne"));
  EXPECT_EQ(get(target / "iext.fne"), bytes_of("I")) << "the plain records are still written";
}

TEST_F(PayloadCommandsTest, ListAndExtractRefuseARecordRunningPastTheArchive) {
  auto archive =
      payload::build_archive(std::vector<payload::ArchiveFile>{{"krnln.fne", bytes_of("K")}});
  const std::uint8_t tail[] = {'x', 0, 9, 0, 0, 0, 1};
  archive.insert(archive.end(), std::begin(tail), std::end(tail));
  put(dir / "bad.exe", exe_with_archive(archive));
  EXPECT_EQ(kvtool("list", {(dir / "bad.exe").string()}), 3);
  EXPECT_EQ(kvtool("extract", {(dir / "bad.exe").string(), (dir / "z").string()}), 3);
}

}  // namespace
}  // namespace kv::tool

namespace kv::tool {
namespace {

using payload::ArchiveFile;

std::vector<std::uint8_t> archive_of(std::vector<ArchiveFile> files) {
  return payload::build_archive(files);
}

// Hostile payloads: each refused with its exact reason, or handled the way
// the launcher handles it, with nothing written outside the directory.
TEST_F(PayloadCommandsTest, RefusesHostilePayloadsWithTheReason) {
  const auto kernel = ArchiveFile{"krnln.fne", bytes_of("K")};
  auto zeros = archive_of({kernel});
  zeros.resize(zeros.size() + 100000, 0);
  const std::string no_kernel = "the launcher would stop with \"Not found the kernel library!\"";
  // Bytes that deflate cannot shrink: a stream long enough for any stated
  // size up to the ratio.
  std::vector<std::uint8_t> noise(70000);
  std::uint32_t x = 2463534242u;
  for (auto& b : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  const auto noisy = archive_of({kernel, {"noise.bin", noise}});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> exe;
    std::string error;  // the whole line on standard error
    int rc;             // 3: malformed, 5: refused by the launcher's rules
  };
  const Case cases[] = {
      // A 2 GiB stated size over a stream of a few bytes.
      {"size_beyond_the_stream", exe_with_archive(archive_of({kernel}), 0x7FFFFFFF),
       "payload: the uncompressed size exceeds what 23 compressed bytes can inflate to", 3},
      // Zeros read as unnamed records, 5 bytes each: the walk reaches its limit.
      {"unnamed_records_beyond_the_limit", exe_with_archive(zeros),
       "archive: more than 1024 records; the launcher reads no further", 3},
      {"too_many_records",
       exe_with_archive(archive_of(std::vector<ArchiveFile>(payload::kMaxRecords + 1, kernel))),
       "archive: more than 1024 records; the launcher reads no further", 3},
      // Within the ratio of its stream, but past what the host tools inflate.
      {"size_beyond_the_host_bound", exe_with_archive(noisy, 0x04000001),
       "payload: the uncompressed size 67108865 exceeds the 67108864-byte limit of this tool", 5},
      {"empty_archive", exe_with_archive({}, 1), "the archive is empty: " + no_kernel, 5},
      {"no_kernel", exe_with_archive(archive_of({{"iext.fne", bytes_of("I")}})),
       "no krnln.fne or krnln.fnr in the archive: " + no_kernel, 5},
      {"directory_name_not_plain", exe_with_archive(archive_of({kernel}), {}, "..\\\x1b[2J"),
       "payload: the directory name '..\\\\\\x1B[2J' is not a plain file name", 5},
  };
  for (const Case& c : cases) {
    const fs::path exe_path = dir / (std::string(c.name) + ".exe");
    const fs::path target = dir / c.name;
    put(exe_path, c.exe);
    const Output o = kvtool_output("extract", {exe_path.string(), target.string()});
    EXPECT_EQ(o.rc, c.rc) << c.name;
    const std::string prefix = "kvtool payload: ";
    const bool names_path = o.err.find(exe_path.string() + ": ") != std::string::npos;
    EXPECT_EQ(o.err, prefix + (names_path ? exe_path.string() + ": " : "") + c.error + "\n")
        << c.name;
    EXPECT_FALSE(fs::exists(target)) << c.name << ": nothing is written";
  }
}

TEST_F(PayloadCommandsTest, ListShowsStoredNamesEscaped) {
  put(dir / "names.exe",
      exe_with_archive(archive_of({{"krnln.fne", bytes_of("K")},
                                   {"\x1b]0;owned\x07\x1b[2Jx.dll", bytes_of("e")},
                                   {"a\rb\\c.dll", bytes_of("r")}}),
                       {}, "dir\xCA\xFD"));
  const Output o = kvtool_output("list", {(dir / "names.exe").string()});
  EXPECT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("directory: dir\\xCA\\xFD\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\\x1B]0;owned\\x07\\x1B[2Jx.dll"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("a\\x0Db\\\\c.dll  (not a plain file name: skipped)"), std::string::npos)
      << o.out;

  const Output x = kvtool_output("extract", {(dir / "names.exe").string(), (dir / "n").string()});
  EXPECT_EQ(x.rc, 5);
  EXPECT_EQ(x.err.find('\x1b'), std::string::npos) << x.err;
  EXPECT_EQ(x.err,
            "kvtool payload: skipped '\\x1B]0;owned\\x07\\x1B[2Jx.dll': not a plain file name\n"
            "kvtool payload: skipped 'a\\x0Db\\\\c.dll': not a plain file name\n");
}

// A record without a name is passed over like any name that cannot be a
// file, as the launcher does; the records after it are read.
TEST_F(PayloadCommandsTest, UnnamedRecordsAreSkippedAndTheWalkGoesOn) {
  put(dir / "unnamed.exe",
      exe_with_archive(archive_of(
          {{"", bytes_of("no name")}, {"krnln.fnr", bytes_of("K")}, {"iext.fne", bytes_of("I")}})));
  const Output l = kvtool_output("list", {(dir / "unnamed.exe").string()});
  EXPECT_EQ(l.rc, 0) << l.err;
  EXPECT_NE(l.out.find("         7    (not a plain file name: skipped)\n"
                       "         1  krnln.fnr  (kernel library)\n"),
            std::string::npos)
      << l.out;
  const Output x = kvtool_output("extract", {(dir / "unnamed.exe").string(), (dir / "u").string()});
  EXPECT_EQ(x.rc, 5);
  EXPECT_EQ(x.err, "kvtool payload: skipped '': not a plain file name\n");
  EXPECT_EQ(get(dir / "u" / "krnln.fnr"), bytes_of("K"));
  EXPECT_EQ(get(dir / "u" / "iext.fne"), bytes_of("I"));
}

TEST_F(PayloadCommandsTest, NamesDifferingInLetterCaseAreOneFileHoldingTheLast) {
  put(dir / "case.exe", exe_with_archive(archive_of({{"A.txt", bytes_of("first")},
                                                     {"krnln.fne", bytes_of("K")},
                                                     {"a.txt", bytes_of("second")}})));
  const Output l = kvtool_output("list", {(dir / "case.exe").string()});
  EXPECT_NE(l.out.find("A.txt  (replaced by a later record of the same name)"), std::string::npos)
      << l.out;
  const Output o = kvtool_output("extract", {(dir / "case.exe").string(), (dir / "c").string()});
  EXPECT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(get(dir / "c" / "a.txt"), bytes_of("second"));
  EXPECT_FALSE(fs::exists(dir / "c" / "A.txt"));
}

// What is already in the directory is replaced or refused, never written
// through and never waited on.
TEST_F(PayloadCommandsTest, ExtractReplacesEntriesAndRefusesNonRegularOnes) {
  put(dir / "two.exe",
      exe_with_archive(archive_of({{"krnln.fne", bytes_of("K")}, {"a.txt", bytes_of("new")}})));
  const fs::path target = dir / "t";
  fs::create_directories(target);
  put(dir / "outside.txt", bytes_of("precious"));
  fs::create_hard_link(dir / "outside.txt", target / "a.txt");
  ASSERT_EQ(::mkfifo((target / "krnln.fne").c_str(), 0600), 0);

  const Output o = kvtool_output("extract", {(dir / "two.exe").string(), target.string()});
  EXPECT_EQ(o.rc, 5);
  EXPECT_EQ(o.err, "kvtool payload: 'krnln.fne': the entry in " + target.string() +
                       " is not a regular file; it is left as it is\n");
  EXPECT_EQ(get(dir / "outside.txt"), bytes_of("precious")) << "written through a hard link";
  EXPECT_EQ(get(target / "a.txt"), bytes_of("new"));
  EXPECT_EQ(fs::hard_link_count(target / "a.txt"), 1u);
  EXPECT_TRUE(fs::is_fifo(target / "krnln.fne"));
  for (const auto& e : fs::directory_iterator(target)) {
    EXPECT_EQ(e.path().filename().string().find(".kvtool-"), std::string::npos)
        << "temporary file left";
  }
}

}  // namespace
}  // namespace kv::tool
