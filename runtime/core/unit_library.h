// What a further support library (library 2 and on: iext.fne) tells the
// kernel library about itself through its one export, GetUnitLibrary: its
// name, identifier and version, which the kernel checks against the
// program image's library references, and the window class that carries
// each unit kind it adds. Plain data, so that it crosses the DLL boundary
// without depending on either side's C++ library.
#pragma once

#include <cstdint>

namespace kv::runtime {

// The calling convention of the functions that cross the boundary; it
// matters on the target only (the host builds the start's decisions on
// these records too).
#ifdef _WIN32
#define KV_LIBRARY_CALL __stdcall
#else
#define KV_LIBRARY_CALL
#endif

struct UnitClass {
  std::uint32_t unit_number;    // low 16 bits of the unit type
  const wchar_t* window_class;  // registered by the library's start()
};

inline constexpr std::uint32_t kUnitLibraryLayout = 2;

struct UnitLibrary {
  std::uint32_t layout;    // kUnitLibraryLayout
  const char* name;        // file stem, as in the library references
  const char* identifier;  // 32 lowercase hexadecimal digits
  std::uint32_t major, minor;
  std::uint32_t unit_count;
  const UnitClass* units;
  // The library's classes are registered by start() and unregistered by
  // end(), both called by the kernel on the program's thread once its
  // version is checked and at the program's end: never from DllMain, which
  // runs under the loader lock. start() gives 0, or the system's error code.
  std::uint32_t(KV_LIBRARY_CALL* start)();
  void(KV_LIBRARY_CALL* end)();
};

// No arguments; exported undecorated.
using GetUnitLibraryFn = const UnitLibrary*(KV_LIBRARY_CALL*)();
inline constexpr const char kGetUnitLibrary[] = "GetUnitLibrary";

// The transparent label's window class understands, besides the standard
// text and font messages, one message that sets how it draws its text:
// wParam = text colour (COLORREF), lParam = kTextWraps | kTextCentredVertically.
inline constexpr std::uint32_t kSetTextStyleMessage = 0x0400 + 0x100;  // WM_USER + 0x100
inline constexpr std::uint32_t kTextWraps = 1;
inline constexpr std::uint32_t kTextCentredVertically = 2;

// A window that shows a background (a form window) paints it into the DC
// given with WM_PRINTCLIENT, so that transparent controls can draw over it.

}  // namespace kv::runtime
