// What a further support library (library 2 and on: iext.fne) tells the
// kernel library about itself through its one export, GetUnitLibrary: its
// name, identifier and version, which the kernel checks against the
// program image's library references, and the window class that carries
// each unit kind it adds. Plain data, so that it crosses the DLL boundary
// without depending on either side's C++ library.
#pragma once

#include <cstdint>

namespace kv::runtime {

struct UnitClass {
  std::uint32_t unit_number;    // low 16 bits of the unit type
  const wchar_t* window_class;  // registered by the library when it is loaded
};

inline constexpr std::uint32_t kUnitLibraryLayout = 1;

struct UnitLibrary {
  std::uint32_t layout;    // kUnitLibraryLayout
  const char* name;        // file stem, as in the library references
  const char* identifier;  // 32 lowercase hexadecimal digits
  std::uint32_t major, minor;
  std::uint32_t unit_count;
  const UnitClass* units;
};

// stdcall, no arguments; exported undecorated.
// The host builds the start's decisions (start_sequence) on this record
// too; the calling convention matters on the target only.
#ifdef _WIN32
using GetUnitLibraryFn = const UnitLibrary*(__stdcall*)();
#endif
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
