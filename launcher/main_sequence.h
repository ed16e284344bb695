// The launcher's main routine: from the executable's own file to the call
// of the runtime entry, or to one error message box. Always returns 0.
#pragma once

#include "launcher/handover.h"
#include "launcher/system.h"

namespace kv::launcher {

int run_main_sequence(System& system);

}  // namespace kv::launcher
