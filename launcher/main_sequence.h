// The launcher's main routine: from the executable's own file to the call
// of the runtime entry, or to one error message box. Always returns 0.
#pragma once

#include "launcher/system.h"

namespace kv::launcher {

inline constexpr std::uint32_t kGetNewSockArgument = 1000;

int run_main_sequence(System& system);

}  // namespace kv::launcher
