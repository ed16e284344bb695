// kvtool: the host tools of the project as one program with subcommands.
#include <span>

#include "tools/command.h"

int main(int argc, char** argv) {
  using namespace kv::tool;
  constexpr AddGroup kGroups[] = {add_payload_commands, add_image_commands, add_asset_commands,
                                  add_forms_commands, add_exe_commands};
  return run_kvtool(kGroups, std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
