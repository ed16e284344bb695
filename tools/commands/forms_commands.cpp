// kvtool's forms commands.
#include "tools/command.h"

namespace kv::tool {

std::span<const Command> forms_commands() { return {}; }

}  // namespace kv::tool
