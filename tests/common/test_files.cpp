// Reading the committed pictures in tests: paths in the source tree, whole files.
#include "tests/common/test_files.h"

#include <fstream>
#include <iterator>

#include "app/constants.h"
#include "assets/generator/generator.h"

namespace kv::test {

std::string source_path(const std::string& relative) {
  return std::string(KV_SOURCE_DIR) + "/" + relative;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<std::uint8_t>> committed_pictures() {
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int picture = 1; picture <= constants::picture_count(); ++picture) {
    pictures.push_back(read_bytes(source_path("assets/" + art::logo_file(picture))));
  }
  return pictures;
}

}  // namespace kv::test
