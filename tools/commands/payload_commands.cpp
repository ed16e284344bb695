// kvtool's payload commands.
#include "tools/command.h"

namespace kv::tool {

std::span<const Command> payload_commands() { return {}; }

}  // namespace kv::tool
