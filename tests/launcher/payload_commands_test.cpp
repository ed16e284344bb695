// kvtool's payload commands, called as kvtool calls them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/payload_file.h"
#include "tests/launcher/test_payloads.h"
#include "tools/command.h"

namespace kv::tool {
namespace {

namespace fs = std::filesystem;
using launcher::testing::bytes_of;

int kvtool(const std::string& verb, std::vector<std::string> args) {
  for (const Command& c : payload_commands()) {
    if (c.verb != verb) continue;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return c.run(argv);
  }
  ADD_FAILURE() << "no command payload " << verb;
  return -1;
}

void put(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty vector, the same as an empty file. Comparisons
// therefore need a side known to hold bytes, or a missing file could pass as equal.
std::vector<std::uint8_t> get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test its own new directory with an executable and two library files, so tests can
// write there freely and leave nothing for one another.
class PayloadCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "kvpayloadXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer,
    // and dir may be set from tmpl only after the call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    exe = dir / "launcher.exe";
    // Filler, not a real executable: 2048 equal bytes with no trailer at the end. That makes it
    // usable both as input for append and as a file without a payload.
    put(exe, std::vector<std::uint8_t>(2048, 0x4D));
    put(dir / "krnln.fne", bytes_of("kernel library bytes"));
    put(dir / "iext.fne", std::vector<std::uint8_t>(5000, 7));
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, exe;
};

TEST_F(PayloadCommandsTest, AppendListExtractRoundTrip) {
  const fs::path out = dir / "app.exe";
  ASSERT_EQ(kvtool("append", {"--dir", "Rt", "--id", "0x60005", "--key", "123", "-o", out.string(),
                              exe.string(), (dir / "krnln.fne").string(), (dir / "iext.fne").string()}),
            0);
  const auto app = get(out);
  const auto original = get(exe);
  ASSERT_GT(app.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), app.begin())) << "the executable is kept as it was";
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
      {"bad_id", "append", {"--id", "0x1FFFFFFFF", "-o", o, exe.string(), (dir / "krnln.fne").string()}, 2},
      {"negative_key", "append", {"--key", "-1", "-o", o, exe.string(), (dir / "krnln.fne").string()}, 2},
      {"unknown_option", "append", {"--zip", "-o", o, exe.string(), (dir / "krnln.fne").string()}, 2},
      {"missing_input", "append", {"-o", o, exe.string(), (dir / "nope").string()}, 1},
      {"no_kernel", "append", {"-o", o, exe.string(), (dir / "iext.fne").string()}, 1},
      {"device_name", "append", {"-o", o, exe.string(), (dir / "krnln.fne").string(), (dir / "CON.dll").string()}, 1},
      {"bad_directory_name", "append", {"--dir", "..", "-o", o, exe.string(), (dir / "krnln.fne").string()}, 1},
      {"list_without_payload", "list", {exe.string()}, 1},
      {"extract_without_payload", "extract", {exe.string(), (dir / "y").string()}, 1},
      {"list_two_args", "list", {exe.string(), exe.string()}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvtool(c.verb, c.args), c.rc) << c.name;
  }
  EXPECT_FALSE(fs::exists(o)) << "nothing written after a refusal";
}

// An executable with a payload made by another writer: any archive bytes.
std::vector<std::uint8_t> exe_with_archive(const std::vector<std::uint8_t>& archive) {
  payload::PayloadParts parts;
  parts.key = 0x01020304;
  parts.uncompressed_size = static_cast<std::uint32_t>(archive.size());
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
  put(dir / "evil.exe", exe_with_archive(payload::build_archive(std::vector<payload::ArchiveFile>{{"krnln.fne", bytes_of("K")},
                                      {"../outside.dll", bytes_of("escaped")},
                                      {"sub/../../outside.dll", bytes_of("escaped")},
                                      {"iext.fne", bytes_of("I")}})));
  EXPECT_EQ(kvtool("extract", {(dir / "evil.exe").string(), target.string()}), 1);
  EXPECT_EQ(get(dir / "outside.dll"), bytes_of("original"));
  EXPECT_TRUE(fs::is_symlink(target / "krnln.fne"));
  EXPECT_EQ(get(target / "iext.fne"), bytes_of("I")) << "the plain records are still written";
}

TEST_F(PayloadCommandsTest, ListAndExtractRefuseARecordRunningPastTheArchive) {
  auto archive = payload::build_archive(std::vector<payload::ArchiveFile>{{"krnln.fne", bytes_of("K")}});
  const std::uint8_t tail[] = {'x', 0, 9, 0, 0, 0, 1};
  archive.insert(archive.end(), std::begin(tail), std::end(tail));
  put(dir / "bad.exe", exe_with_archive(archive));
  EXPECT_EQ(kvtool("list", {(dir / "bad.exe").string()}), 1);
  EXPECT_EQ(kvtool("extract", {(dir / "bad.exe").string(), (dir / "z").string()}), 1);
}

}  // namespace
}  // namespace kv::tool
