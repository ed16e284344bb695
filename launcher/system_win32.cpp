// The launcher's system interface on Win32: each member is one call.
#include "launcher/system_win32.h"

#include <windows.h>

#include "launcher/pe_sections.h"

namespace kv::launcher {
namespace {

using GetNewSockFn = std::uintptr_t(__stdcall*)(std::uint32_t);
using RuntimeEntryFn = std::uint32_t(__stdcall*)(const void*);
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// Not in every SDK's headers; the value is fixed by the system.
constexpr DWORD kLoadLibrarySearchDefaultDirs = 0x00001000;

HANDLE as_handle(System::File file) { return static_cast<HANDLE>(file); }

}  // namespace

Win32System::Win32System(void* instance) : instance_(instance) {}

// The result is the length copied, 0 on failure. A path too long for the buffer is cut and gives
// back `size` itself, so a result equal to `size` means an incomplete path.
std::uint32_t Win32System::module_file_name(char* buffer, std::uint32_t size) {
  return GetModuleFileNameA(static_cast<HMODULE>(instance_), buffer, size);
}

bool Win32System::open_for_reading(const char* path, File& file) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Set on failure too, and then it holds INVALID_HANDLE_VALUE, which is not null: callers must go
  // by the returned bool, not by testing `file`.
  file = h;
  return h != INVALID_HANDLE_VALUE;
}

bool Win32System::seek_from_end(File file, std::int32_t distance, std::uint32_t& position) {
  // 0xFFFFFFFF is both the failure mark and a possible low half of a position, so only the last
  // error tells them apart. It is cleared first because a successful call need not reset an older
  // error. A distance of -8 in a 100-byte file gives position 92.
  SetLastError(NO_ERROR);
  position = SetFilePointer(as_handle(file), distance, nullptr, FILE_END);
  return !(position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// Reaching the end of the file is still success: `done` is then smaller than `size`, or 0, so a
// caller that needs the full amount must compare the two.
bool Win32System::read(File file, void* buffer, std::uint32_t size, std::uint32_t& done) {
  DWORD got = 0;
  const BOOL ok = ReadFile(as_handle(file), buffer, size, &got, nullptr);
  done = got;
  return ok != FALSE;
}

// When the buffer is too small, the result is the size needed, terminator included, so a result
// above `size` means the buffer holds no path.
std::uint32_t Win32System::temp_path(char* buffer, std::uint32_t size) {
  return GetTempPathA(size, buffer);
}

bool Win32System::create_directory(const char* path) {
  return CreateDirectoryA(path, nullptr) != FALSE;
}

// Only an empty directory can be removed, so the files in it must be deleted first. The outcome is
// not reported.
void Win32System::remove_directory(const char* path) { RemoveDirectoryA(path); }

// CREATE_NEW fails when the path already exists, so an existing file is never opened or cut short
// here. Share mode 0 keeps others from opening the file until the handle is closed.
bool Win32System::create_new_file(const char* path, File& file) {
  HANDLE h =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  file = h;
  return h != INVALID_HANDLE_VALUE;
}

// Without MOVEFILE_COPY_ALLOWED a file cannot move to another volume, so both paths must lie on
// the same one.
bool Win32System::replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void Win32System::delete_file(const char* path) { DeleteFileA(path); }

std::uint32_t Win32System::process_id() { return GetCurrentProcessId(); }

bool Win32System::write(File file, const void* data, std::uint32_t size) {
  DWORD written = 0;
  // A partial write counts as failure: 4 of 10 bytes written gives false even if the call itself
  // succeeded.
  return WriteFile(as_handle(file), data, size, &written, nullptr) != FALSE && written == size;
}

void Win32System::close(File file) { CloseHandle(as_handle(file)); }

void Win32System::restrict_library_search() {
  // Looked up, not imported: older systems lack it and must still start.
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return;
  auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  // This applies to the whole process and drops the current directory and PATH from the default
  // search, so it must come before the loads it is to govern.
  if (set_default != nullptr) set_default(kLoadLibrarySearchDefaultDirs);
}

System::Module Win32System::load_library(const char* path) {
  // The flag makes the search for the library's own dependencies start in the library's folder. It
  // is defined only for an absolute path.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

System::Export Win32System::find_export(Module module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

std::uintptr_t Win32System::call_get_new_sock(Export get_new_sock, std::uint32_t argument) {
  // The export must be non-null and really be __stdcall with one 32-bit argument: on 32-bit x86
  // the callee pops the arguments, so a mismatch would unbalance the stack.
  return reinterpret_cast<GetNewSockFn>(get_new_sock)(argument);
}

void Win32System::call_runtime_entry(std::uintptr_t entry, const void* image) {
  reinterpret_cast<RuntimeEntryFn>(entry)(image);
}

void Win32System::message_box(const char* text, const char* title) {
  MessageBoxA(nullptr, text, title, MB_OK | MB_ICONERROR);
}

void* Win32System::allocate(std::uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

// Takes only blocks from allocate(), since both use the process heap.
void Win32System::release(void* block) { HeapFree(GetProcessHeap(), 0, block); }

const void* Win32System::program_image() {
  // The loaded headers lie in the module's first page; the image section's
  // address is the module's base plus the section's RVA.
  constexpr std::size_t kHeaderPage = 0x1000;
  const auto* base = static_cast<const std::uint8_t*>(instance_);
  pe::SectionHeader section;
  // The search is given just the header page, not the whole module. With a base of 0x400000 and a
  // section RVA of 0x5000 the result is 0x405000. It points into the loaded module and must not be
  // passed to release().
  if (!pe::find_image_section({base, kHeaderPage}, section)) return nullptr;
  return base + section.virtual_address;
}

}  // namespace kv::launcher
