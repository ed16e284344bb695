// kvtool's reads take one regular file within the bound and refuse
// anything else before reading; its writes go into a new file in the
// target folder and never through a link planted there.
#include "tools/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "assets/generator/generator.h"
#include "tests/common/kvtool_run.h"

namespace kv::tool {
namespace {

namespace fs = std::filesystem;

// A fresh folder of the test's own, removed at the end.
class Folder {
 public:
  explicit Folder(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

TEST(ReadFile, TakesARegularFileWhole) {
  Folder folder("kv-read-regular");
  const std::vector<std::uint8_t> bytes = {0, 1, 2, 0xFF, 'k', 'v'};
  write_text(folder.path() / "file", std::string(bytes.begin(), bytes.end()));
  const auto read = read_file((folder.path() / "file").string());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, bytes);
}

// Each kind is refused before a byte is read: a FIFO without a writer
// would block, a device never ends, a sparse file takes no disk but its
// whole size in memory.
TEST(ReadFile, RefusesWhatIsNotARegularFileOrIsOverTheBound) {
  Folder folder("kv-read-refused");
  const fs::path f = folder.path();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string error;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is a FIFO, not a regular file"},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "it is a device, not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       "it is a folder, not a regular file"},
      {"a sparse file one byte over the bound",
       [](const fs::path& p) {
         write_text(p, "");
         fs::resize_file(p, kMaxInputFile + 1);
       },
       "67108865 bytes is more than the 64 MiB that a command reads"},
      {"a sparse file of 3 GiB",
       [](const fs::path& p) {
         write_text(p, "");
         fs::resize_file(p, std::uint64_t{3} << 30);
       },
       "3221225472 bytes is more than the 64 MiB that a command reads"},
      {"nothing there", [](const fs::path&) {}, "No such file or directory"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const fs::path path = f / ("case-" + std::to_string(i++));
    c.make(path);
    const auto read = read_file(path.string());
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().message, "cannot read " + path.string() + ": " + c.error) << c.name;
  }
}

// Through the commands: a FIFO given to payload list is refused at once
// (the old whole-file read blocked, waiting for a writer).
TEST(ReadFile, TheCommandsRefuseAFifo) {
  Folder folder("kv-read-fifo");
  const fs::path fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string verb : {"payload list ", "exe inspect ", "image inspect "}) {
    const auto run = test::run_kvtool(verb + fifo.string());
    EXPECT_FALSE(exited_with(run.status, 0)) << verb;
    EXPECT_NE(run.output.find("cannot read " + fifo.string() + ": it is a FIFO"), std::string::npos)
        << verb << run.output;
  }
}

TEST(WriteReplacing, ReplacesTheEntryWithANewFileAndLeavesNoTemporaryFile) {
  Folder folder("kv-write-new");
  const fs::path f = folder.path();
  // A hard link to a file elsewhere: the entry is replaced, the other file stays.
  write_text(f / "elsewhere", "elsewhere");
  fs::create_directory(f / "out");
  fs::create_hard_link(f / "elsewhere", f / "out" / "file");
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
  ASSERT_TRUE(write_replacing(f / "out", "file", bytes));
  ASSERT_TRUE(write_replacing(f / "out", "sub/deeper/file", bytes));
  EXPECT_EQ(contents(f / "out" / "file"), "new");
  EXPECT_EQ(contents(f / "out" / "sub" / "deeper" / "file"), "new");
  EXPECT_EQ(contents(f / "elsewhere"), "elsewhere");
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(f / "out")) {
    entries.push_back(fs::relative(e.path(), f / "out").string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"file", "sub", "sub/deeper", "sub/deeper/file"}));
}

// What a command that writes into a folder meets there: a link in the
// file's place, a link in a folder's place, something that is no file.
// Nothing is written through it, and the command fails with the reason.
struct PlantedCase {
  const char* name;
  std::function<void(const fs::path& out, const fs::path& outside)> plant;
  std::string error;
};

std::vector<PlantedCase> planted_cases(const std::string& logo) {
  return {
      {"a link in a picture's place",
       [logo](const fs::path& out, const fs::path&) {
         fs::create_directories((out / logo).parent_path());
         fs::create_symlink("../../outside/file.txt", out / logo);
       },
       "'" + fs::path(logo).filename().string() + "': the entry in OUT/logos" +
           " is not a regular file; it is left as it is"},
      {"a linked picture folder",
       [](const fs::path& out, const fs::path&) {
         fs::create_directories(out);
         fs::create_directory_symlink("../outside", out / "logos");
       },
       "the folder OUT/logos is a link; nothing is written through it"},
      {"a FIFO in a picture's place",
       [logo](const fs::path& out, const fs::path&) {
         fs::create_directories((out / logo).parent_path());
         ASSERT_EQ(::mkfifo((out / logo).c_str(), 0600), 0);
       },
       "'" + fs::path(logo).filename().string() + "': the entry in OUT/logos" +
           " is not a regular file; it is left as it is"},
  };
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

void expect_nothing_written_through(const std::string& command) {
  const std::string logo = art::logo_file(1);
  for (const PlantedCase& c : planted_cases(logo)) {
    Folder folder("kv-write-planted");
    const fs::path out = folder.path() / "out", outside = folder.path() / "outside";
    fs::create_directory(outside);
    write_text(outside / "file.txt", "outside");
    c.plant(out, outside);
    const auto run = test::run_kvtool(command + " " + out.string());
    EXPECT_FALSE(exited_with(run.status, 0)) << command << ": " << c.name;
    EXPECT_NE(run.output.find(replaced(c.error, "OUT", out.string())), std::string::npos)
        << command << ": " << c.name << "\n"
        << run.output;
    EXPECT_EQ(contents(outside / "file.txt"), "outside") << command << ": " << c.name;
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(outside)) count += e.path() != outside / "file.txt";
    EXPECT_EQ(count, 0u) << command << ": " << c.name << ": files were written outside";
  }
}

TEST(WriteReplacing, ConstPicturesWritesNothingThroughAPlantedLink) {
  expect_nothing_written_through("const pictures " + std::string(KV_DIST_DIR) +
                                 "/program-image.bin");
}

TEST(WriteReplacing, AssetsGenerateWritesNothingThroughAPlantedLink) {
  expect_nothing_written_through("assets generate");
}

}  // namespace
}  // namespace kv::tool
