// The generator draws the committed files again, byte for byte.
#include "assets/generator/generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/common/test_files.h"

namespace kv::art {
namespace {

// Writes the drawn files into a fresh temporary folder, as `kvtool assets
// generate` does, and compares them with the committed ones.
void expect_reproduced(const Result<std::vector<GeneratedFile>>& files, const std::string& dir) {
  ASSERT_TRUE(files.ok()) << files.error().message;
  const auto temp = std::filesystem::temp_directory_path() / ("kv-artwork-" + dir);
  std::filesystem::remove_all(temp);
  ASSERT_TRUE(write_files(temp.string(), *files).ok());
  for (const auto& f : *files) {
    const auto committed = test::read_bytes(test::source_path(dir + "/" + f.path));
    const auto written = test::read_bytes((temp / f.path).string());
    EXPECT_TRUE(committed == written)
        << dir << "/" << f.path << " differs from what the generator draws (" << committed.size()
        << " committed bytes, " << written.size() << " drawn)";
  }
  std::filesystem::remove_all(temp);
}

TEST(Generator, ReproducesCommittedAssets) {
  const auto files = generate_assets();
  expect_reproduced(files, "assets");
  ASSERT_TRUE(files.ok());
  // Nothing stale in assets/logos either.
  std::set<std::string> drawn, committed;
  for (const auto& f : *files) drawn.insert(f.path);
  for (const auto& e : std::filesystem::directory_iterator(test::source_path("assets/logos"))) {
    committed.insert("logos/" + e.path().filename().string());
  }
  for (const auto& name : committed)
    EXPECT_TRUE(drawn.count(name)) << name << " is not drawn by the generator";
}

TEST(Generator, ReproducesCommittedContactSheets) { expect_reproduced(generate_sheets(), "docs"); }

}  // namespace
}  // namespace kv::art
