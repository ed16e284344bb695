// The runtime service table of the running process and the thunks behind
// its cells: each takes the words and registers compiled code passes
// (EAX for the DLL index and the initialisation value, EBX for the command
// number, the caller removing the stack words) and hands them to the
// portable ProgramRuntime. Also the call into compiled code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/program_runtime.h"

namespace kv::runtime {

// The exit code of every refusal and of a fault in compiled code.
inline constexpr std::uint32_t kRefusedExitCode = 3;

// The code section's data, for naming code offsets in messages.
struct CodeRange {
  std::uint32_t base = 0, size = 0;
};

// Fills the service table and points the thunks at `runtime`; the DLL
// functions are the resolved addresses of the image's DLL-function table.
void bind_services(ProgramRuntime& runtime, WindowSystem& windows,
                   std::vector<std::uint32_t> dll_functions, CodeRange code);

// Address of the service table (its cells at the offsets compiled code uses).
std::uint32_t service_table_address();

// Calls compiled code at `address` with a near call, the direction flag
// clear; saves and restores EBX, ESI, EDI and EBP around it. The call runs
// under a guard: a processor fault, or any other exception that nothing
// inside handles, ends the program through refuse(), naming the code
// offset that was called. A guard in a handler called from another
// handler's service is the one that catches what happens there.
void call_compiled(std::uint32_t address);

// The runtime's one error box (title "运行时错误", owned by no window, the
// program's windows disabled while it shows), then the process ends with
// exit code 3; no compiled code runs again once it is called.
[[noreturn]] void refuse(std::string_view utf8);

}  // namespace kv::runtime
