// Libraries of the system folder, loaded by full path.
#pragma once

#include <windows.h>

namespace kv::runtime::win32 {

// `name` from the system folder, never through the search path (a file of
// that name in the program's or the current folder is not loaded); null
// when it cannot be loaded or the path does not fit.
HMODULE load_system_library(const wchar_t* name);

}  // namespace kv::runtime::win32
