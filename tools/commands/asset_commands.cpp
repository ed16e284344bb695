// kvtool's asset commands.
#include "tools/command.h"

namespace kv::tool {

std::span<const Command> asset_commands() { return {}; }

}  // namespace kv::tool
