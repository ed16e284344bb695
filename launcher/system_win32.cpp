// The launcher's system interface on Win32: each member is one call.
#include "launcher/system_win32.h"

#include <windows.h>

#include "launcher/handover.h"
#include "launcher/pe_sections.h"

namespace kv::launcher {
namespace {

using GetNewSockFn = std::uintptr_t(__stdcall*)(std::uint32_t);
using RuntimeEntryFn = std::uint32_t(__stdcall*)(const void*);
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// Carries out the launcher's file, process, library, memory and message requests through Win32 and
// turns the results into the interface's plain types. Files and searches travel as opaque handles
// that the caller hands back to close or find_close. Two pieces of state link the calls: the
// module instance given at construction, which locates the program's own path and image, and the
// flag set by restrict_library_search, which load_library reads, so the restriction has to come
// first. The path casts rest on both character types having the same size.
static_assert(sizeof(PathChar) == sizeof(WCHAR));

// Not in every SDK's headers; the values are fixed by the system.
constexpr DWORD kLoadLibrarySearchDllLoadDir = 0x00000100;
constexpr DWORD kLoadLibrarySearchSystem32 = 0x00000800;

HANDLE as_handle(System::File file) { return static_cast<HANDLE>(file); }
LPCWSTR wide(const PathChar* path) { return reinterpret_cast<LPCWSTR>(path); }
LPWSTR wide(PathChar* path) { return reinterpret_cast<LPWSTR>(path); }

void copy_entry(const WIN32_FIND_DATAW& found, System::FoundEntry& entry) {
  std::uint32_t i = 0;
  // Stopping at i + 1 < kPathSize keeps a place for the terminator, so a longer name is cut to
  // kPathSize - 1 characters.
  for (; i + 1 < kPathSize && found.cFileName[i] != 0; ++i) {
    entry.name[i] = static_cast<PathChar>(found.cFileName[i]);
  }
  entry.name[i] = 0;
  entry.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A junction or directory link sets both flags, so a caller walking a tree has to test this one
  // before descending.
  entry.reparse_point = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

Win32System::Win32System(void* instance) : instance_(instance) {}

std::uint32_t Win32System::module_file_name(PathChar* buffer, std::uint32_t size) {
  return GetModuleFileNameW(static_cast<HMODULE>(instance_), wide(buffer), size);
}

bool Win32System::open_for_reading(const PathChar* path, File& file) {
  HANDLE h = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Stored even on failure, when it is INVALID_HANDLE_VALUE and not null; only the returned bool
  // tells whether the file is open.
  file = h;
  return h != INVALID_HANDLE_VALUE;
}

bool Win32System::seek_from_end(File file, std::int32_t distance, std::uint32_t& position) {
  // 0xFFFFFFFF is both the failure value and a possible low half of a real position. Clearing the
  // last error first lets the test below tell them apart; a stale error would make a good seek
  // look failed.
  SetLastError(NO_ERROR);
  position = SetFilePointer(as_handle(file), distance, nullptr, FILE_END);
  return !(position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool Win32System::read(File file, void* buffer, std::uint32_t size, std::uint32_t& done) {
  DWORD got = 0;
  const BOOL ok = ReadFile(as_handle(file), buffer, size, &got, nullptr);
  // Reading at the end of the file succeeds with fewer bytes, or none, so callers have to compare
  // done with size.
  done = got;
  return ok != FALSE;
}

std::uint32_t Win32System::temp_path(PathChar* buffer, std::uint32_t size) {
  // When the buffer is too small the result is the size needed, terminator included, so a value
  // above size means the buffer holds no path.
  return GetTempPathW(size, wide(buffer));
}

bool Win32System::create_directory(const PathChar* path) {
  // An existing directory also gives false, so true means that this call made it.
  return CreateDirectoryW(wide(path), nullptr) != FALSE;
}

void Win32System::remove_directory(const PathChar* path) { RemoveDirectoryW(wide(path)); }

bool Win32System::create_new_file(const PathChar* path, File& file) {
  // CREATE_NEW fails if the name exists, so a file already there is never overwritten; share mode
  // 0 keeps others from opening it until it is closed.
  HANDLE h = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  file = h;
  return h != INVALID_HANDLE_VALUE;
}

bool Win32System::replace_file(const PathChar* from, const PathChar* to) {
  // Without MOVEFILE_COPY_ALLOWED this is a rename within one volume; a target on another volume
  // fails.
  return MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool Win32System::delete_file(const PathChar* path) {
  if (DeleteFileW(wide(path))) return true;
  const DWORD error = GetLastError();
  // A file that is already gone counts as deleted, so cleanup can be repeated.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

System::Search Win32System::find_first(const PathChar* pattern, FoundEntry& entry) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(wide(pattern), &found);
  // Win32's failure value becomes null, which also covers a pattern that matches nothing; such a
  // result must not go to find_close.
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  copy_entry(found, entry);
  return h;
}

bool Win32System::find_next(Search search, FoundEntry& entry) {
  WIN32_FIND_DATAW found;
  // The end of the listing and a read error both give false, and entry then keeps its previous
  // contents.
  if (!FindNextFileW(static_cast<HANDLE>(search), &found)) return false;
  copy_entry(found, entry);
  return true;
}

void Win32System::find_close(Search search) { FindClose(static_cast<HANDLE>(search)); }

std::uint32_t Win32System::process_id() { return GetCurrentProcessId(); }

std::uint32_t Win32System::tick_count() { return GetTickCount(); }

bool Win32System::process_running(std::uint32_t id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  // ERROR_INVALID_PARAMETER means no process has this id. Any other failure, such as denied
  // access, counts as running, because the process may well exist.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A process handle is signalled once the process ends, so a zero wait that times out means it is
  // still alive.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

std::uint32_t Win32System::ansi_to_wide(const char* text, std::uint32_t length, PathChar* out,
                                        std::uint32_t capacity) {
  // The length is explicit, so no terminator is added unless text includes one. Bytes invalid in
  // the ANSI code page make the whole conversion fail with 0, as does a short buffer.
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                    wide(out), static_cast<int>(capacity));
  return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

std::uint32_t Win32System::format_directory_name(char* out, std::uint32_t identifier) {
  // Upper-case hex without padding: 0x1A2B gives "E_N1A2B" and the result 7, the terminator not
  // counted.
  const int n = wsprintfA(out, "E_N%X", identifier);
  return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

bool Win32System::write(File file, const void* data, std::uint32_t size) {
  DWORD written = 0;
  // A short write counts as failure even when the call itself succeeds.
  return WriteFile(as_handle(file), data, size, &written, nullptr) != FALSE && written == size;
}

void Win32System::close(File file) { CloseHandle(as_handle(file)); }

void Win32System::restrict_library_search() {
  // Looked up, not imported: older systems lack it and must still start.
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return;
  auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  // Stays false when the function is absent or refuses, and load_library then uses the older
  // search flag.
  search_restricted_ = set_default != nullptr && set_default(kLoadLibrarySearchSystem32) != FALSE;
}

System::Module Win32System::load_library(const PathChar* path) {
  // Where the search is restricted, the flags exist too: the kernel's own
  // dependencies come from its folder or the system folder.
  const DWORD flags = search_restricted_ ? kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchSystem32
                                         : LOAD_WITH_ALTERED_SEARCH_PATH;
  // Either choice of flags needs a full path, since the search for dependencies starts from the
  // folder named in it.
  return LoadLibraryExW(wide(path), nullptr, flags);
}

bool Win32System::set_verified_libraries(const PathChar* value) {
  // The variable belongs to this process, so libraries loaded later can read it; a null value
  // removes it.
  return SetEnvironmentVariableW(wide(kVerifiedLibrariesVariable), wide(value)) != FALSE;
}

System::Export Win32System::find_export(Module module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

std::uintptr_t Win32System::call_get_new_sock(Export get_new_sock, std::uint32_t argument) {
  return reinterpret_cast<GetNewSockFn>(get_new_sock)(argument);
}

void Win32System::call_runtime_entry(std::uintptr_t entry, const void* image) {
  reinterpret_cast<RuntimeEntryFn>(entry)(image);
}

void Win32System::message_box(Window owner, const char* text, const char* title,
                              std::uint32_t flags) {
  MessageBoxA(static_cast<HWND>(owner), text, title, flags);
}

// The block is not zeroed, and null means no memory. It must go back through release, which uses
// the same process heap.
void* Win32System::allocate(std::uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void Win32System::release(void* block) { HeapFree(GetProcessHeap(), 0, block); }

const void* Win32System::program_image() {
  // The loaded headers lie in the module's first page; the image section's
  // address is the module's base plus the section's RVA.
  constexpr std::size_t kHeaderPage = 0x1000;
  const auto* base = static_cast<const std::uint8_t*>(instance_);
  pe::SectionHeader section;
  // The search is confined to the first page, and null means it found no image section. With a
  // base of 0x400000 and a section RVA of 0x5000 the result is 0x405000.
  if (!pe::find_image_section({base, kHeaderPage}, section)) return nullptr;
  return base + section.virtual_address;
}

}  // namespace kv::launcher
