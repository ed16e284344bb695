// An in-memory stand-in for the launcher's system interface: a
// case-insensitive file table, a heap that counts its blocks, libraries
// that are files beginning with "LIB", and a trace of every call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/system.h"

namespace kv::launcher::testing {

class FakeSystem final : public System {
 public:
  struct FakeFile {
    std::string path;  // as first created
    std::vector<std::uint8_t> bytes;
  };

  // --- what the system looks like ---
  std::string module_path = "C:\\app\\kivorra.exe";
  std::optional<std::uint32_t> module_path_result;  // overrides GetModuleFileNameA's result
  std::string temp = "C:\\Temp\\";
  std::optional<std::uint32_t> temp_result;  // overrides GetTempPathA's result
  std::set<std::string>
      write_locked;  // lower-case paths that cannot be replaced (a running copy holds them)
  std::optional<int> short_write;  // the n-th WriteFile (1-based) stops halfway
  // Lower-case folder paths in which no entry can be made, replaced or
  // removed (a read-only folder).
  std::set<std::string> read_only;
  // Bytes the disk still takes: a write beyond takes what fits and fails.
  std::optional<std::size_t> disk_free;
  // Lower-case paths that are hard links to another file (the value, a
  // lower-case path): a write through such an entry changes that file too.
  std::map<std::string, std::string> hard_links;
  std::uint32_t pid = 0x1F4;
  std::optional<int> failing_read;        // the n-th ReadFile (1-based) fails
  std::optional<int> failing_seek;        // the n-th SetFilePointer (1-based) fails
  std::optional<int> failing_allocation;  // the n-th HeapAlloc (1-based) gives null
  std::uintptr_t get_new_sock_result = 0x10001000;
  std::function<void(FakeSystem&)> before_load;  // runs inside LoadLibraryExA

  // --- what happened ---
  std::map<std::string, FakeFile> files;  // key: lower-case path
  std::set<std::string> directories;      // lower-case paths
  std::vector<std::string> calls;
  std::vector<std::string> messages;  // "title|text" per message box
  std::string loaded_path;
  std::vector<std::uint8_t> loaded_bytes;
  bool kernel_held_at_load = false;
  bool search_restricted_at_load = false;
  std::uint32_t get_new_sock_argument = 0;
  std::uintptr_t entry_called = 0;
  const void* image_passed = nullptr;
  std::size_t live_blocks_at_entry = 0;
  std::size_t live_blocks_at_message = 0;
  std::size_t max_live_blocks = 0;
  int allocations = 0;

  static constexpr unsigned char kImage[16] = {};

  void put_file(const std::string& path, std::vector<std::uint8_t> bytes);
  const FakeFile* file(const std::string& path) const;
  std::size_t open_handles() const { return handles_.size(); }
  std::size_t live_blocks() const { return blocks_.size(); }
  std::string trace() const;  // the calls, one per line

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
  std::uint32_t process_id() override { return pid; }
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
  const void* program_image() override { return kImage; }

 private:
  struct Handle {
    std::string key;
    bool writing = false;
    std::size_t position = 0;
  };
  Handle* handle(File file);
  bool open_by_others(const std::string& key, bool for_writing) const;
  // Whether a new entry may be made at key: its folder exists (the
  // temporary folder always does) and is not read-only.
  bool can_make_entry(const std::string& key) const;
  void free_space(std::size_t bytes);

  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t next_handle_ = 0x100;
  std::map<void*, std::uint32_t> blocks_;
  int reads_ = 0;
  int writes_ = 0;
  int seeks_ = 0;
  bool search_restricted_ = false;
};

std::string lower(std::string s);

}  // namespace kv::launcher::testing
