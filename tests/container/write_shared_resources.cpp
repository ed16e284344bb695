// Writes executables whose resource entries share their data, from a linked
// container: the container fuzz target's seeds and the inspector's
// resource bombs, retried by hand.
//   write_shared_resources IN_EXE OUT_DIR
// Files: shared-manifest.exe (4,094 languages on 400,000 bytes),
// shared-version.exe (4,094 languages on 60,000 bytes of version type),
// shared-within.exe (3 languages on one short manifest text, which the
// reader takes).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/container/shared_resources.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_shared_resources IN_EXE OUT_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> exe{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);
  using kv::test::SharedData;
  const std::pair<const char*, SharedData> files[] = {
      {"shared-manifest.exe", {kv::container::kResourceManifest, 4094, 400000, std::nullopt}},
      {"shared-version.exe", {kv::container::kResourceVersion, 4094, 60000, std::nullopt}},
      {"shared-within.exe",
       {kv::container::kResourceManifest, 3, 0, std::string("<assembly>shared</assembly>")}},
  };
  for (const auto& [name, shared] : files) {
    const auto written = kv::test::share_resource_data(exe, shared);
    if (!written) {
      std::fprintf(stderr, "write_shared_resources: %s: %s\n", name,
                   written.error().message.c_str());
      return 1;
    }
    std::ofstream file(out / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(written->data()),
               static_cast<std::streamsize>(written->size()));
    if (!file) {
      std::fprintf(stderr, "write_shared_resources: cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
