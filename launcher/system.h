// The narrow system interface the launcher's main sequence runs against:
// one member per system call it makes. launcher/system_win32.cpp maps each
// to Win32; the host tests use an in-memory fake.
#pragma once

#include <cstdint>

namespace kv::launcher {

class System {
 public:
  using File = void*;
  using Module = void*;
  using Export = void*;

  // GetModuleFileNameA(own instance, buffer, size): the characters copied,
  // 0 on failure, size when the path was cut short.
  virtual std::uint32_t module_file_name(char* buffer, std::uint32_t size) = 0;
  // CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, no security,
  // OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, no template).
  virtual bool open_for_reading(const char* path, File& file) = 0;
  // SetFilePointer(file, distance, no high word, FILE_END); false when the
  // call reports failure.
  virtual bool seek_from_end(File file, std::int32_t distance, std::uint32_t& position) = 0;
  // ReadFile; false when the call fails, otherwise done = bytes delivered.
  virtual bool read(File file, void* buffer, std::uint32_t size, std::uint32_t& done) = 0;
  // GetTempPathA(size, buffer): the length, 0 on failure, more than size - 1
  // when the path does not fit.
  virtual std::uint32_t temp_path(char* buffer, std::uint32_t size) = 0;
  // CreateDirectoryA(path, no security): true when this call made the
  // folder, false when anything of that name exists already or the folder
  // cannot be made. A true result is the folder being new and ours.
  virtual bool create_directory(const char* path) = 0;
  // RemoveDirectoryA: removes an empty folder; the result is not examined.
  virtual void remove_directory(const char* path) = 0;
  // CreateFileA(path, GENERIC_WRITE, no sharing, no security, CREATE_NEW,
  // FILE_ATTRIBUTE_NORMAL, no template): fails when anything of that name
  // exists, so nothing that is already there is ever opened for writing.
  virtual bool create_new_file(const char* path, File& file) = 0;
  // MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING): the entry `to` is
  // replaced, never written through; fails when `to` is held open or is
  // a directory.
  virtual bool replace_file(const char* from, const char* to) = 0;
  // DeleteFileA; the result is not examined.
  virtual void delete_file(const char* path) = 0;
  // GetCurrentProcessId: makes temporary names differ between copies.
  virtual std::uint32_t process_id() = 0;
  // WriteFile with one call: true when the call succeeds and takes every
  // byte (a full disk fails it, or takes only a part).
  virtual bool write(File file, const void* data, std::uint32_t size) = 0;
  virtual void close(File file) = 0;
  // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) where the
  // system has it: nothing is ever found through the current directory or
  // PATH.
  virtual void restrict_library_search() = 0;
  // LoadLibraryExA(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH); null on failure.
  virtual Module load_library(const char* path) = 0;
  // GetProcAddress; null when there is no such export.
  virtual Export find_export(Module module, const char* name) = 0;
  // Calls the export GetNewSock (stdcall, one 32-bit argument).
  virtual std::uintptr_t call_get_new_sock(Export get_new_sock, std::uint32_t argument) = 0;
  // Calls the runtime entry (stdcall) with the program image's address.
  virtual void call_runtime_entry(std::uintptr_t entry, const void* image) = 0;
  // MessageBoxA(no owner, text, title, MB_OK | MB_ICONERROR).
  virtual void message_box(const char* text, const char* title) = 0;
  // A heap block, or null.
  virtual void* allocate(std::uint32_t size) = 0;
  virtual void release(void* block) = 0;
  // The address of the first byte of the program image.
  virtual const void* program_image() = 0;

 protected:
  ~System() = default;
};

}  // namespace kv::launcher
