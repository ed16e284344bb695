// The narrow system interface the launcher's main sequence runs against:
// one member per system call it makes. launcher/system_win32.cpp maps each
// to Win32; the host tests use an in-memory fake. Paths are UTF-16 (the W
// calls), so that no character outside the ANSI code page turns into '?'.
#pragma once

#include <cstdint>

namespace kv::launcher {

// Win32's WCHAR on the target; the same 16 bits on the host.
using PathChar = char16_t;

inline constexpr std::uint32_t kPathSize = 260;
inline constexpr std::uint32_t kNameSize = 52;

// MessageBoxA's flags, as the system defines them.
inline constexpr std::uint32_t kMbOk = 0x00000000;
inline constexpr std::uint32_t kMbIconError = 0x00000010;

class System {
 public:
  using File = void*;
  using Module = void*;
  using Export = void*;
  using Search = void*;
  using Window = void*;

  // One entry of a folder listing (WIN32_FIND_DATAW).
  struct FoundEntry {
    PathChar name[kPathSize] = {};  // NUL-terminated
    bool directory = false;
    bool reparse_point = false;  // a link or a junction
  };

  // GetModuleFileNameW(own instance, buffer, size): the characters copied,
  // 0 on failure, size when the path was cut short.
  virtual std::uint32_t module_file_name(PathChar* buffer, std::uint32_t size) = 0;
  // CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, no security,
  // OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, no template): while it is open,
  // nothing can write, rename or delete the file.
  virtual bool open_for_reading(const PathChar* path, File& file) = 0;
  // SetFilePointer(file, distance, no high word, FILE_END); false when the
  // call reports failure.
  virtual bool seek_from_end(File file, std::int32_t distance, std::uint32_t& position) = 0;
  // ReadFile; false when the call fails, otherwise done = bytes delivered.
  virtual bool read(File file, void* buffer, std::uint32_t size, std::uint32_t& done) = 0;
  // GetTempPathW(size, buffer): the length, 0 on failure, more than size - 1
  // when the path does not fit.
  virtual std::uint32_t temp_path(PathChar* buffer, std::uint32_t size) = 0;
  // CreateDirectoryW(path, no security): true when this call made the
  // folder, false when anything of that name exists already or the folder
  // cannot be made. A true result is the folder being new and ours.
  virtual bool create_directory(const PathChar* path) = 0;
  // RemoveDirectoryW: removes an empty folder; the result is not examined.
  virtual void remove_directory(const PathChar* path) = 0;
  // CreateFileW(path, GENERIC_WRITE, no sharing, no security, CREATE_NEW,
  // FILE_ATTRIBUTE_NORMAL, no template): fails when anything of that name
  // exists, so nothing that is already there is ever opened for writing.
  virtual bool create_new_file(const PathChar* path, File& file) = 0;
  // MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING): the entry `to` is
  // replaced, never written through; fails when `to` is held open or is
  // a directory.
  virtual bool replace_file(const PathChar* from, const PathChar* to) = 0;
  // DeleteFileW: removes the entry itself (a link, not what it points to).
  // False when an entry of that name is still there (held open, or a
  // folder); true when it is gone or never was.
  virtual bool delete_file(const PathChar* path) = 0;
  // FindFirstFileW(pattern): null when nothing matches; FindNextFileW:
  // false after the last entry; FindClose.
  virtual Search find_first(const PathChar* pattern, FoundEntry& entry) = 0;
  virtual bool find_next(Search search, FoundEntry& entry) = 0;
  virtual void find_close(Search search) = 0;
  // GetCurrentProcessId: makes temporary names differ between copies.
  virtual std::uint32_t process_id() = 0;
  // GetTickCount: makes private folder names differ between processes that
  // had the same id.
  virtual std::uint32_t tick_count() = 0;
  // OpenProcess(SYNCHRONIZE) and WaitForSingleObject(0): whether a process
  // of that id is running (true also when it cannot be asked).
  virtual bool process_running(std::uint32_t id) = 0;
  // MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, length, out,
  // capacity): the characters written, 0 when the bytes are not text of
  // the ANSI code page or do not fit.
  virtual std::uint32_t ansi_to_wide(const char* text, std::uint32_t length, PathChar* out,
                                     std::uint32_t capacity) = 0;
  // wsprintfA(out, "E_N%X", identifier); out holds kNameSize bytes. The
  // characters written.
  virtual std::uint32_t format_directory_name(char* out, std::uint32_t identifier) = 0;
  // WriteFile with one call: true when the call succeeds and takes every
  // byte (a full disk fails it, or takes only a part).
  virtual bool write(File file, const void* data, std::uint32_t size) = 0;
  virtual void close(File file) = 0;
  // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) where the system
  // has it: a library loaded by name comes from the system folder only,
  // never from the executable's folder, the current folder or PATH.
  virtual void restrict_library_search() = 0;
  // LoadLibraryExW(path, 0, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
  // LOAD_LIBRARY_SEARCH_SYSTEM32) where the search could be restricted,
  // LoadLibraryExW(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH) elsewhere; null
  // on failure.
  virtual Module load_library(const PathChar* path) = 0;
  // SetEnvironmentVariableW(kVerifiedLibrariesVariable, value): what the
  // runtime may load (launcher/handover.h).
  virtual bool set_verified_libraries(const PathChar* value) = 0;
  // GetProcAddress; null when there is no such export.
  virtual Export find_export(Module module, const char* name) = 0;
  // Calls the export GetNewSock (stdcall, one 32-bit argument).
  virtual std::uintptr_t call_get_new_sock(Export get_new_sock, std::uint32_t argument) = 0;
  // Calls the runtime entry (stdcall) with the program image's address.
  virtual void call_runtime_entry(std::uintptr_t entry, const void* image) = 0;
  // MessageBoxA(owner, text, title, flags).
  virtual void message_box(Window owner, const char* text, const char* title,
                           std::uint32_t flags) = 0;
  // A heap block, or null.
  virtual void* allocate(std::uint32_t size) = 0;
  virtual void release(void* block) = 0;
  // The address of the first byte of the program image.
  virtual const void* program_image() = 0;

 protected:
  ~System() = default;
};

}  // namespace kv::launcher
