// Writes the emulator tests' sample program image to a file: the stand-in
// program image of the container tests until the real one is built.
//   write_sample_image OUT
#include <cstdio>
#include <fstream>

#include "tests/common/sample_program.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_sample_image OUT\n");
    return 2;
  }
  const auto program = kv::emu::build_sample_program();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(program.bytes.data()),
            static_cast<std::streamsize>(program.bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "write_sample_image: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
