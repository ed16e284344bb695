// The runtime service table of the running process and the thunks behind
// its cells: each takes the words and registers compiled code passes
// (EAX for the DLL index and the initialisation value, EBX for the command
// number, the caller removing the stack words) and hands them to the
// portable ProgramRuntime. Also the call into compiled code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "runtime/core/program_runtime.h"
#include "runtime/core/unit_library.h"
#include "runtime/win32/window_system_win32.h"

namespace kv::runtime {

// The exit codes of the runtime's two kinds of error box: a refusal (a
// damaged image, a library that does not serve, a start that failed) and
// a fault in compiled code.
inline constexpr std::uint32_t kRefusedExitCode = 3;
inline constexpr std::uint32_t kCompiledFaultExitCode = 4;

// The code section's data, for naming code offsets in messages.
struct CodeRange {
  std::uint32_t base = 0, size = 0;
};

// Fills the service table and points the thunks at `runtime`; the DLL
// functions are the resolved addresses of the image's DLL-function table.
void bind_services(ProgramRuntime& runtime, Win32WindowSystem& windows,
                   std::vector<std::uint32_t> dll_functions, CodeRange code);

// Address of the service table (its cells at the offsets compiled code uses).
std::uint32_t service_table_address();

// Calls compiled code at `address` with a near call, the direction flag
// clear; keeps EBX, ESI, EDI, EBP, ESP and fs:[0] off the stack and puts
// them back after it. The call runs under a guard: a processor fault, or
// any other exception that nothing inside handles, and a routine that
// returns with the stack pointer moved, end the program with the fault
// box (exit code kCompiledFaultExitCode), naming the code offset that was
// called. A guard in a handler called from another handler's service is
// the one that catches what happens there.
void call_compiled(std::uint32_t address);

// Installs the guard's last resort, a vectored exception handler that
// ends the innermost guarded call when compiled code has cut the guard's
// frame out of the thread's exception chain. Once, before compiled code runs.
void install_last_resort();

// A unit library whose start() succeeded: its end() runs at the program's end.
void started_unit_library(const UnitLibrary& library);

// Destroys the windows, then lets every started unit library unregister
// its classes: the program's explicit end, on its own thread, never under
// the loader lock. Idempotent.
void close_program();

// close_program(), then the process ends with `exit_code`.
[[noreturn]] void end_program(std::uint32_t exit_code);

// The runtime's one error box (title "运行时错误", owned by no window, the
// program's windows disabled while it shows), then end_program(exit_code);
// no compiled code runs again once it is called.
[[noreturn]] void end_with_box(std::string_view utf8, std::uint32_t exit_code);

// A refusal: the trace (runtime_trace(), there before the window system is)
// gets "refused: " and the English text, then end_with_box() shows the
// Chinese one with kRefusedExitCode.
[[noreturn]] void refuse(std::string_view box_utf8, std::string_view trace_english);
// The refusal of `error`: the box shows `headline` and the error's Chinese
// text (user_text), the trace its English text.
[[noreturn]] void refuse(std::string_view headline, const Error& error);

}  // namespace kv::runtime
