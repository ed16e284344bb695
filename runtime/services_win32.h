// The runtime service table of the running process and the thunks behind
// its cells: each takes the words and registers compiled code passes
// (EAX for the DLL index and the initialisation value, EBX for the command
// number, the caller removing the stack words) and hands them to the
// portable ProgramRuntime. Also the call into compiled code.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/program_runtime.h"

namespace kv::runtime {

// Fills the service table and points the thunks at `runtime`; the DLL
// functions are the resolved addresses of the image's DLL-function table.
void bind_services(ProgramRuntime& runtime, WindowSystem& windows,
                   std::vector<std::uint32_t> dll_functions);

// Address of the service table (its cells at the offsets compiled code uses).
std::uint32_t service_table_address();

// Calls compiled code at `address` with a near call, the direction flag
// clear; saves and restores EBX, ESI, EDI and EBP around it.
void call_compiled(std::uint32_t address);

}  // namespace kv::runtime
