// Libraries of the system folder, loaded by full path.
#include "runtime/win32/system_library_win32.h"

#include <string>

namespace kv::runtime::win32 {

HMODULE load_system_library(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(folder, n);
  path += L'\\';
  path += name;
  return LoadLibraryExW(path.c_str(), nullptr, 0);
}

}  // namespace kv::runtime::win32
