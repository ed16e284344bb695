// The kernel library's start: GetNewSock gives the runtime entry, and the
// runtime entry checks and loads the program image that lies at the address
// it is given, loads the further support libraries that the launcher
// verified (and holds) from the folder it verified, fills the service table, resolves the DLL
// functions from the system folder and runs the image's entry code under the fault guard. Every
// refusal before that ends in one message box and exit code 3, with no
// byte of the image executed.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "image/image_loader.h"
#include "image/image_reader.h"
#include "image/process_memory.h"
#include "launcher/handover.h"
#include "runtime/guest_memory_win32.h"
#include "runtime/program_check.h"
#include "runtime/program_runtime.h"
#include "runtime/services_win32.h"
#include "runtime/system_library_win32.h"
#include "runtime/text_codec_win32.h"
#include "runtime/unit_library.h"
#include "runtime/window_system_win32.h"

namespace kv::runtime {
namespace {

HINSTANCE g_instance = nullptr;
constexpr std::uint32_t kGetNewSockArgument = 1000;

// What the launcher verified and holds (launcher/handover.h): the folder
// it loaded this library from and the names of the libraries there. No
// other library of the runtime's own is loaded; none at all when the
// process was not started through the launcher.
struct VerifiedLibraries {
  std::wstring folder;  // with its trailing backslash
  std::vector<std::wstring> names;
};

VerifiedLibraries verified_libraries() {
  const auto* variable = reinterpret_cast<const wchar_t*>(launcher::kVerifiedLibrariesVariable);
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(variable, text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) return {};
    if (n < text.size()) {
      text.resize(n);
      break;
    }
    text.resize(n);
  }
  VerifiedLibraries verified;
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    const std::size_t end = text.find(static_cast<wchar_t>(launcher::kVerifiedSeparator), start);
    std::wstring part = text.substr(start, end == std::wstring::npos ? end : end - start);
    if (first) {
      verified.folder = std::move(part);
    } else if (!part.empty()) {
      verified.names.push_back(std::move(part));
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return verified;
}

// The verified name of library `name`: "<name>.fne" or "<name>.fnr", in any
// letter case; empty when the launcher verified neither.
std::wstring verified_name(const VerifiedLibraries& verified, const std::string& name) {
  for (const wchar_t* suffix : {L".fne", L".fnr"}) {
    const std::wstring wanted = wide_from_utf8(name) + suffix;
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    for (const std::wstring& candidate : verified.names) {
      if (std::equal(candidate.begin(), candidate.end(), wanted.begin(), wanted.end(),
                     [&](wchar_t a, wchar_t b) { return lower(a) == lower(b); })) {
        return candidate;
      }
    }
  }
  return {};
}

// By full path, with the library's own dependencies from its folder and
// the system folder only; where the system lacks those flags, the altered
// search that starts at the library's folder.
HMODULE load_by_full_path(const std::wstring& path, DWORD& error) {
  constexpr DWORD kSearchDllLoadDir = 0x00000100;
  constexpr DWORD kSearchSystem32 = 0x00000800;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kSearchDllLoadDir | kSearchSystem32);
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  error = module ? 0 : GetLastError();
  return module;
}

struct LoadedLibrary {
  HMODULE module = nullptr;
  const UnitLibrary* units = nullptr;
};

// Library `number` of the references: the file of its name that the
// launcher verified, by its full path in the verified folder.
LoadedLibrary load_further_library(const image::LibraryReference& ref, std::uint32_t number,
                                   const VerifiedLibraries& verified) {
  for (char c : ref.name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) {
      refuse("程序映像引用的支持库名称无效（库 " + std::to_string(number) + "）。");
    }
  }
  const std::wstring name = verified_name(verified, ref.name);
  if (name.empty() || verified.folder.empty()) {
    refuse("缺少支持库 “" + ref.name + "”，程序无法运行。");
  }
  const std::wstring path = verified.folder + name;
  DWORD error = 0;
  HMODULE module = load_by_full_path(path, error);
  if (!module) {
    refuse("支持库 “" + ref.name + "” 无法装载（系统错误 " + std::to_string(error) + "）：" +
           utf8_from_wide(path));
  }
  auto get = reinterpret_cast<GetUnitLibraryFn>(
      reinterpret_cast<void*>(GetProcAddress(module, kGetUnitLibrary)));
  const UnitLibrary* units = get ? get() : nullptr;
  if (!units || units->layout != kUnitLibraryLayout || !units->name || !units->identifier) {
    refuse("支持库 “" + ref.name + "” 无效：它没有说明自己。");
  }
  const AvailableLibrary found{units->name, units->identifier, units->major, units->minor};
  if (auto ok = check_library(ref, number, found); !ok) {
    refuse("支持库与程序不符：" + ok.error().message);
  }
  return {module, units};
}

struct RunningProgram {
  RunningProgram(forms::FormSection section, const UnitLibrary* extension, std::uint32_t code_base,
                 std::uint32_t code_size)
      : form_section(std::move(section)),
        windows(g_instance, extension),
        runtime(form_section, code_base, code_size, guest, windows,
                [](std::uint32_t address) { call_compiled(address); }) {}
  ProcessGuestMemory guest;
  forms::FormSection form_section;
  Win32WindowSystem windows;
  ProgramRuntime runtime;
};

std::uint32_t run_program(const void* image_address) {
  // Everything the reader sees is bounded by the section that holds the image.
  const std::uint32_t extent = region_extent(image_address);
  if (extent == 0) refuse("程序映像不可读。");
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(image_address),
                                            extent);
  auto read = image::read_image(bytes);
  if (!read) refuse("程序映像已损坏：" + read.error().message);

  const auto& libraries = read->image.libraries;
  if (libraries.empty()) refuse("程序映像没有引用核心支持库。");
  if (auto ok = check_library(libraries[0], 1, kernel_library()); !ok) {
    refuse("核心支持库与程序不符：" + ok.error().message);
  }
  const UnitLibrary* extension = nullptr;
  const VerifiedLibraries verified = verified_libraries();
  for (std::uint32_t i = 1; i < libraries.size(); ++i) {
    auto loaded = load_further_library(libraries[i], i + 1, verified);
    if (i == 1) extension = loaded.units;
  }
  auto forms = read_program_forms(read->image);
  if (!forms) refuse("程序的窗口数据已损坏：" + forms.error().message);

  image::ProcessMemory memory([](std::uint32_t size) -> void* {
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  });
  image::LoadServices load;
  load.memory = &memory;
  load.service_table = service_table_address();
  load.resolve = [](const std::string& library,
                    const std::string& function) -> Result<std::uint32_t> {
    if (auto ok = check_dll_library(library); !ok) return ok.error();
    // A plain file name (check_dll_library), so ASCII, from the system
    // folder and nowhere else: not the program's folder, the current folder
    // or PATH.
    HMODULE module = win32::load_system_library(wide_from_utf8(library).c_str());
    if (!module) return make_error("not found in the system folder");
    FARPROC f = GetProcAddress(module, function.c_str());
    if (!f) return make_error("the library has no such function");
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(f));
  };
  const auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image_address));
  auto loaded = image::load_image(*read, base, load);
  if (!loaded) refuse("程序映像无法装载：" + loaded.error().message);

  const image::Section* code = read->image.find(image::kCodeName);
  const auto code_size = static_cast<std::uint32_t>(code->data.size());
  // From here on the runtime owns the process. What it holds is made on
  // the heap and never destroyed: the process ends through the exit
  // service or a refusal, which close the window system first (its
  // windows, classes and COM) on this thread, and a destructor run when
  // the library unloads would do that under the loader lock. Its memory
  // goes with the process.
  auto* running =
      new RunningProgram(std::move(*forms), extension, loaded->bases.code_base, code_size);
  Win32WindowSystem& windows = running->windows;
  if (auto ok = windows.start(); !ok) {
    windows.trace("refused: " + ok.error().message);
    refuse("运行时无法启动：" + ok.error().message + "。");
  }
  bind_services(running->runtime, windows, loaded->dll_functions,
                {loaded->bases.code_base, code_size});
  windows.trace("entry");
  call_compiled(loaded->entry);
  windows.trace("entry returned");
  // An entry that returns without the exit service: the windows go now,
  // before the caller ends the process.
  windows.close();
  return 0;
}

std::uint32_t __stdcall runtime_entry(const void* image_address) {
  return run_program(image_address);
}

}  // namespace
}  // namespace kv::runtime

extern "C" {

__declspec(dllexport) std::uintptr_t __stdcall GetNewSock(std::uint32_t which) {
  if (which != kv::runtime::kGetNewSockArgument) return 0;
  return reinterpret_cast<std::uintptr_t>(&kv::runtime::runtime_entry);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    kv::runtime::g_instance = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
}

// The C++ library's default terminate handler would bring its symbol
// demangler (46 KiB) into the library for a message no one sees: a
// terminate ends the process at once.
namespace __gnu_cxx {
void __verbose_terminate_handler() { ExitProcess(kv::runtime::kRefusedExitCode); }
}  // namespace __gnu_cxx
