// A processor fault (or any exception nobody handled) inside a call from the
// runtime into compiled code, as the guard around that call saw it, and the
// runtime's one message about it. The guard itself is Win32 (services_win32).
#pragma once

#include <cstdint>
#include <string>

namespace kv::runtime {

struct CompiledFault {
  std::uint32_t called = 0;     // address of the routine the runtime called
  std::uint32_t exception = 0;  // the system's exception code
  std::uint32_t address = 0;    // where it happened
  // Non-zero: the routine returned, with ESP this many bytes above (or,
  // negative, below) where the call left it; exception and address are unused.
  std::int32_t stack_moved = 0;
};

// The exception in words ("非法指令"); empty for a code this runtime does not name.
std::string exception_name(std::uint32_t exception);

// The message of the runtime's error box: the exception (or how far the
// stack moved), the code offset of the routine that was called, and where
// the fault lies (a code offset inside the code of `code_size` bytes at
// `code_base`, else the address).
std::string fault_message(const CompiledFault& fault, std::uint32_t code_base,
                          std::uint32_t code_size);

}  // namespace kv::runtime
