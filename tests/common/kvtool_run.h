// Running the real kvtool from a test: the command's exit status and its
// output (stdout and stderr together). KV_KVTOOL is the tool's path.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kv::test {

struct ToolRun {
  int status = 0;
  std::string output;
};

inline ToolRun run_kvtool(const std::string& args) {
  const std::string cmd = std::string(KV_KVTOOL) + " " + args + " 2>&1";
  ToolRun r;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
    r.output.append(buf.data(), n);
  r.status = pclose(pipe);
  return r;
}

// Writes bytes to a file of that name in the temporary folder.
inline std::string write_temp_file(const std::string& name,
                                   const std::vector<std::uint8_t>& bytes) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace kv::test
