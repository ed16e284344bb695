// The runtime's start up to the image's loading, as portable decisions: the
// image names the kernel first and this kernel serves it; every further
// library is the one the launcher verified (launcher/handover.h), loaded by
// its full path from the verified folder, describes itself and serves its
// reference. The system calls behind it are the narrow interface below;
// runtime_entry_win32.cpp maps them to Win32, the host tests to a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/program_image.h"
#include "runtime/core/program_check.h"
#include "runtime/core/unit_library.h"

namespace kv::runtime {

class StartSystem {
 public:
  using Module = void*;

  // GetEnvironmentVariableW(kVerifiedLibrariesVariable): the hand-over
  // text; none when the process was not started through the launcher.
  virtual std::optional<std::u16string> verified_libraries() = 0;
  // LoadLibraryExW(path, 0, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
  // LOAD_LIBRARY_SEARCH_SYSTEM32), or the altered search where the system
  // lacks those flags; null and the system's error code on failure.
  virtual Module load_library(const std::u16string& path, std::uint32_t& error) = 0;
  // GetProcAddress(module, kGetUnitLibrary) and its call: the library's
  // description, null when it gives none.
  virtual const UnitLibrary* unit_library(Module module) = 0;
  // library.start(), which registers the library's window classes; on
  // success the library is ended with the program. 0, or the system's error
  // code.
  virtual std::uint32_t start_units(const UnitLibrary& library) = 0;

 protected:
  ~StartSystem() = default;
};

// The launcher's hand-over text, split: the folder (with its trailing
// backslash) and the libraries' file names.
struct VerifiedLibraries {
  std::u16string folder;
  std::vector<std::u16string> names;
};
VerifiedLibraries parse_verified_libraries(std::u16string_view text);

// The verified file of library `stem`: "<stem>.fne", else "<stem>.fnr", in
// any ASCII letter case; empty when the launcher verified neither.
std::u16string verified_file(const VerifiedLibraries& verified, std::string_view stem);

struct StartedLibraries {
  std::vector<StartSystem::Module> modules;  // libraries 2 and on
  const UnitLibrary* extension = nullptr;    // library 2's description, if any
};

// The checks and the loading in their order; the error's Chinese text is
// the whole refusal box, its English text the trace's, each naming the
// library and, for a load that failed, the system's error code and the path.
Result<StartedLibraries> start_libraries(const std::vector<image::LibraryReference>& references,
                                         const AvailableLibrary& kernel, StartSystem& system);

}  // namespace kv::runtime
