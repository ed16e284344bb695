// kvtool: the host tools of the project as one program with subcommands.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "tools/command.h"

namespace {

std::vector<kv::tool::Command> all_commands() {
  std::vector<kv::tool::Command> all;
  for (auto group : {kv::tool::payload_commands(), kv::tool::image_commands(),
                     kv::tool::asset_commands(), kv::tool::forms_commands(),
                     kv::tool::exe_commands()}) {
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

void print_help(std::FILE* out) {
  std::fprintf(out, "usage: kvtool GROUP VERB [ARGS...]\n\ncommands:\n");
  for (const auto& c : all_commands()) {
    std::fprintf(out, "  kvtool %.*s %.*s %.*s\n      %.*s\n", int(c.group.size()), c.group.data(),
                 int(c.verb.size()), c.verb.data(), int(c.usage.size()), c.usage.data(),
                 int(c.summary.size()), c.summary.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    print_help(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "kvtool: missing verb after '%s' (see kvtool --help)\n", argv[1]);
    return 2;
  }
  const std::string_view group = argv[1], verb = argv[2];
  for (const auto& c : all_commands()) {
    if (c.group != group || c.verb != verb) continue;
    const std::span<char* const> args(argv + 3, static_cast<std::size_t>(argc - 3));
    for (const char* a : args) {
      if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
        std::printf("usage: kvtool %s %s %.*s\n%.*s\n", argv[1], argv[2], int(c.usage.size()),
                    c.usage.data(), int(c.summary.size()), c.summary.data());
        return 0;
      }
    }
    return c.run(args);
  }
  std::fprintf(stderr, "kvtool: unknown command '%s %s' (see kvtool --help)\n", argv[1], argv[2]);
  return 2;
}
