// The kernel library's start: GetNewSock gives the runtime entry, and the
// runtime entry checks and loads the program image that lies at the address
// it is given, loads the further support libraries that the launcher
// verified (and holds) from the folder it verified, fills the service table, resolves the DLL
// functions from the system folder and runs the image's entry code under the fault guard. Every
// refusal before that ends in one message box and exit code 3, with no
// byte of the image executed.
#include <windows.h>

#include <cctype>
#include <memory>
#include <string>

#include "image/image_loader.h"
#include "image/image_reader.h"
#include "image/process_memory.h"
#include "launcher/handover.h"
#include "runtime/core/program_check.h"
#include "runtime/core/program_runtime.h"
#include "runtime/core/start_sequence.h"
#include "runtime/core/unit_library.h"
#include "runtime/win32/guest_memory_win32.h"
#include "runtime/win32/services_win32.h"
#include "runtime/win32/system_library_win32.h"
#include "runtime/win32/text_codec_win32.h"
#include "runtime/win32/window_system_win32.h"

namespace kv::runtime {
namespace {

HINSTANCE g_instance = nullptr;

// The start's system calls (runtime/core/start_sequence.h) on Win32.
class Win32StartSystem final : public StartSystem {
 public:
  std::optional<std::u16string> verified_libraries() override {
    const auto* variable = reinterpret_cast<LPCWSTR>(launcher::kVerifiedLibrariesVariable);
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n =
          GetEnvironmentVariableW(variable, text.data(), static_cast<DWORD>(text.size()));
      if (n == 0) return std::nullopt;
      if (n < text.size()) {
        text.resize(n);
        break;
      }
      text.resize(n);
    }
    return std::u16string(text.begin(), text.end());
  }

  Module load_library(const std::u16string& path, std::uint32_t& error) override {
    constexpr DWORD kSearchDllLoadDir = 0x00000100;
    constexpr DWORD kSearchSystem32 = 0x00000800;
    const auto* wide = reinterpret_cast<LPCWSTR>(path.c_str());
    HMODULE module = LoadLibraryExW(wide, nullptr, kSearchDllLoadDir | kSearchSystem32);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
      module = LoadLibraryExW(wide, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    error = module ? 0 : GetLastError();
    return module;
  }

  const UnitLibrary* unit_library(Module module) override {
    auto get = reinterpret_cast<GetUnitLibraryFn>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), kGetUnitLibrary)));
    return get ? get() : nullptr;
  }

  std::uint32_t start_units(const UnitLibrary& library) override {
    const std::uint32_t error = library.start();
    if (error == 0) started_unit_library(library);
    return error;
  }
};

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
  if (extent == 0) refuse("程序映像不可读。", "the program image cannot be read");
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(image_address),
                                            extent);
  auto read = image::read_image(bytes);
  if (!read) refuse("程序映像已损坏：", read.error());

  // The further libraries: the ones the launcher verified, from its folder.
  Win32StartSystem start_system;
  auto started = start_libraries(read->image.libraries, kernel_library(), start_system);
  if (!started) refuse("", started.error());
  const UnitLibrary* extension = started->extension;
  auto forms = read_program_forms(read->image);
  if (!forms) refuse("程序的窗口数据已损坏：", forms.error());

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
    if (!module) return make_error("not found in the system folder", "系统文件夹中没有这个库");
    FARPROC f = GetProcAddress(module, function.c_str());
    if (!f) return make_error("the library has no such function", "库中没有这个函数");
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(f));
  };
  const auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image_address));
  auto loaded = image::load_image(*read, base, load);
  if (!loaded) refuse("程序映像无法装载：", loaded.error());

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
    refuse("运行时无法启动：" + user_text(ok.error()) + "。", ok.error().message);
  }
  bind_services(running->runtime, windows, loaded->dll_functions,
                {loaded->bases.code_base, code_size});
  install_last_resort();
  windows.trace("entry");
  call_compiled(loaded->entry);
  windows.trace("entry returned");
  // An entry that returns without the exit service: the windows and the
  // libraries' classes go now, before the caller ends the process.
  close_program();
  return 0;
}

std::uint32_t __stdcall runtime_entry(const void* image_address) {
  return run_program(image_address);
}

}  // namespace
}  // namespace kv::runtime

extern "C" {

__declspec(dllexport) std::uintptr_t __stdcall GetNewSock(std::uint32_t which) {
  if (which != kv::launcher::kGetNewSockArgument) return 0;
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
