// kvtool image inspect on an image built by the writer, and on a broken one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/emu/sample_program.h"

namespace {

using ::testing::HasSubstr;

struct RunResult {
  int status = 0;
  std::string output;
};

RunResult run(const std::string& args) {
  const std::string cmd = std::string(KV_KVTOOL) + " " + args + " 2>&1";
  RunResult r;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) r.output.append(buf.data(), n);
  r.status = pclose(pipe);
  return r;
}

std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

TEST(ImageInspect, PrintsEveryPartOfAWrittenImage) {
  const auto p = kv::emu::build_sample_program(kv::emu::emit_open_window_routine);
  const std::string path = write_file("kv_inspect_sample.img", p.bytes);
  const RunResult text = run("image inspect " + path);
  EXPECT_EQ(text.status, 0) << text.output;
  for (const char* part :
       {"library references:", "name: krnln", "identifier: 27bb20fdd3e145e4bee3db39ddd6e64c",
        "name: @reloc1", "kind 0 (service table): 11", "kind 3 (code): 1", "group 1:",
        "form: 2", "group 4:", "values: 0x10001", "function: QueryPerformanceFrequency",
        "entry:"}) {
    EXPECT_THAT(text.output, HasSubstr(part));
  }
  const RunResult json = run("image inspect --json " + path);
  EXPECT_EQ(json.status, 0) << json.output;
  EXPECT_EQ(json.output.front(), '{');
  EXPECT_THAT(json.output, HasSubstr("\"kind 0 (service table)\":11"));
  EXPECT_THAT(json.output, HasSubstr("\"function\":\"IsWow64Process\""));
  std::filesystem::remove(path);
}

TEST(ImageInspect, RefusesABrokenImageWithANonZeroExit) {
  auto bytes = kv::emu::build_sample_program(kv::emu::emit_open_window_routine).bytes;
  bytes.resize(bytes.size() / 2);
  const std::string path = write_file("kv_inspect_broken.img", bytes);
  const RunResult r = run("image inspect " + path);
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("program image: "));
  std::filesystem::remove(path);
}

}  // namespace
