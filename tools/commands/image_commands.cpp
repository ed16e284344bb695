// kvtool's image commands.
#include "tools/command.h"

namespace kv::tool {

std::span<const Command> image_commands() { return {}; }

}  // namespace kv::tool
