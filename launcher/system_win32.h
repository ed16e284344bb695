// The Win32 side of the launcher's system interface.
#pragma once

#include "launcher/system.h"

namespace kv::launcher {

// Implements the launcher's system interface on Win32, so the launcher's logic can work against
// the abstract System. Most members keep nothing between calls; what persists is the module
// instance and the outcome of restrict_library_search, which decides how load_library searches.
// Handles and memory blocks are not tracked here, so the caller has to release each one itself.
class Win32System final : public System {
 public:
  explicit Win32System(void* instance);

  std::uint32_t module_file_name(PathChar* buffer, std::uint32_t size) override;
  bool open_for_reading(const PathChar* path, File& file) override;
  bool seek_from_end(File file, std::int32_t distance, std::uint32_t& position) override;
  bool read(File file, void* buffer, std::uint32_t size, std::uint32_t& done) override;
  std::uint32_t temp_path(PathChar* buffer, std::uint32_t size) override;
  bool create_directory(const PathChar* path) override;
  void remove_directory(const PathChar* path) override;
  bool create_new_file(const PathChar* path, File& file) override;
  bool replace_file(const PathChar* from, const PathChar* to) override;
  bool delete_file(const PathChar* path) override;
  Search find_first(const PathChar* pattern, FoundEntry& entry) override;
  bool find_next(Search search, FoundEntry& entry) override;
  void find_close(Search search) override;
  std::uint32_t process_id() override;
  std::uint32_t tick_count() override;
  bool process_running(std::uint32_t id) override;
  std::uint32_t ansi_to_wide(const char* text, std::uint32_t length, PathChar* out,
                             std::uint32_t capacity) override;
  std::uint32_t format_directory_name(char* out, std::uint32_t identifier) override;
  bool write(File file, const void* data, std::uint32_t size) override;
  void close(File file) override;
  // Reports nothing to the caller; a failure shows only in the flags load_library picks.
  void restrict_library_search() override;
  Module load_library(const PathChar* path) override;
  bool set_verified_libraries(const PathChar* value) override;
  Export find_export(Module module, const char* name) override;
  std::uintptr_t call_get_new_sock(Export get_new_sock, std::uint32_t argument) override;
  void call_runtime_entry(std::uintptr_t entry, const void* image) override;
  void message_box(Window owner, const char* text, const char* title, std::uint32_t flags) override;
  void* allocate(std::uint32_t size) override;
  void release(void* block) override;
  // Points into the loaded module, so the result is not to be passed to release.
  const void* program_image() override;

 private:
  // The module's base address as well as its handle: module_file_name uses it as a handle,
  // program_image reads headers through it.
  void* instance_;
  // True only after the system accepted the restriction, which also proves that it knows the newer
  // search flags.
  bool search_restricted_ = false;
};

}  // namespace kv::launcher
