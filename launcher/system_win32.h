// The Win32 side of the launcher's system interface.
#pragma once

#include "launcher/system.h"

namespace kv::launcher {

// Adapts the System interface to Win32. Its only state is the module handle, so files, modules and
// memory blocks belong to the caller, who must hand them back through close() and release().
// Failures come back as false, null or a count, not as exceptions.
class Win32System final : public System {
 public:
  // `instance` must be the handle of a loaded module whose headers are mapped, because
  // program_image() reads them through it.
  explicit Win32System(void* instance);

  std::uint32_t module_file_name(char* buffer, std::uint32_t size) override;
  bool open_for_reading(const char* path, File& file) override;
  bool seek_from_end(File file, std::int32_t distance, std::uint32_t& position) override;
  bool read(File file, void* buffer, std::uint32_t size, std::uint32_t& done) override;
  std::uint32_t temp_path(char* buffer, std::uint32_t size) override;
  bool create_directory(const char* path) override;
  void remove_directory(const char* path) override;
  bool create_new_file(const char* path, File& file) override;
  bool replace_file(const char* from, const char* to) override;
  void delete_file(const char* path) override;
  std::uint32_t process_id() override;
  bool write(File file, const void* data, std::uint32_t size) override;
  void close(File file) override;
  void restrict_library_search() override;
  Module load_library(const char* path) override;
  Export find_export(Module module, const char* name) override;
  std::uintptr_t call_get_new_sock(Export get_new_sock, std::uint32_t argument) override;
  void call_runtime_entry(std::uintptr_t entry, const void* image) override;
  void message_box(const char* text, const char* title) override;
  void* allocate(std::uint32_t size) override;
  void release(void* block) override;
  const void* program_image() override;

 private:
  // Used both as an HMODULE and as the module's base address, which are the same value for a
  // module loaded to run. Not owned.
  void* instance_;
};

}  // namespace kv::launcher
