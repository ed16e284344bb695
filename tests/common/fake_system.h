// An in-memory stand-in for the launcher's system interface: a
// case-insensitive file table (paths in UTF-8 here, UTF-16 at the
// interface), a heap that counts its blocks, libraries that are files
// beginning with "LIB", and a trace of every call. Its ANSI code page is
// UTF-8, so that a test can name files in Chinese.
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
  std::optional<std::uint32_t> module_path_result;  // overrides GetModuleFileNameW's result
  std::string temp = "C:\\Temp\\";
  std::optional<std::uint32_t> temp_result;  // overrides GetTempPathW's result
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
  std::uint32_t tick = 0x2A;
  std::set<std::uint32_t> running;  // ids of other processes that run
  // Lower-case paths of folders that are links (junctions) elsewhere.
  std::set<std::string> linked_folders;
  // Allocations above this fail, as in a 32-bit process.
  std::uint32_t largest_block = 256u << 20;
  std::optional<int> failing_read;        // the n-th ReadFile (1-based) fails
  std::optional<int> failing_seek;        // the n-th SetFilePointer (1-based) fails
  std::optional<int> failing_allocation;  // the n-th HeapAlloc (1-based) gives null
  std::uintptr_t get_new_sock_result = 0x10001000;
  std::function<void(FakeSystem&)> before_load;  // runs inside LoadLibraryExW

  // --- what happened ---
  std::map<std::string, FakeFile> files;               // key: lower-case path
  std::set<std::string> directories;                   // lower-case paths
  std::map<std::string, std::string> directory_names;  // lower-case path -> as made
  std::vector<std::string> calls;
  std::vector<std::string> messages;  // "title|text" per message box
  std::uint32_t message_flags = 0xFFFFFFFF;
  Window message_owner = reinterpret_cast<Window>(std::uintptr_t{1});
  std::optional<std::string> verified_libraries;  // the hand-over text, UTF-8
  std::vector<std::string> open_at_entry;         // lower-case paths, each held for reading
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
  void put_directory(const std::string& path);
  const FakeFile* file(const std::string& path) const;
  std::size_t open_handles() const { return handles_.size(); }
  std::size_t live_blocks() const { return blocks_.size(); }
  std::string trace() const;  // the calls, one per line
  // The process ends: every handle it held closes.
  void end_process() { handles_.clear(); }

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
  std::uint32_t process_id() override { return pid; }
  std::uint32_t tick_count() override { return tick; }
  bool process_running(std::uint32_t id) override;
  std::uint32_t ansi_to_wide(const char* text, std::uint32_t length, PathChar* out,
                             std::uint32_t capacity) override;
  std::uint32_t format_directory_name(char* out, std::uint32_t identifier) override;
  bool write(File file, const void* data, std::uint32_t size) override;
  void close(File file) override;
  void restrict_library_search() override;
  Module load_library(const PathChar* path) override;
  bool set_verified_libraries(const PathChar* value) override;
  Export find_export(Module module, const char* name) override;
  std::uintptr_t call_get_new_sock(Export get_new_sock, std::uint32_t argument) override;
  void call_runtime_entry(std::uintptr_t entry, const void* image) override;
  void message_box(Window owner, const char* text, const char* title, std::uint32_t flags) override;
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
  std::map<std::uintptr_t, std::vector<FoundEntry>> searches_;
  std::uintptr_t next_handle_ = 0x100;
  std::map<void*, std::uint32_t> blocks_;
  int reads_ = 0;
  int writes_ = 0;
  int seeks_ = 0;
  bool search_restricted_ = false;
};

std::string lower(std::string s);
std::string utf8(std::u16string_view text);
std::u16string utf16(std::string_view text);

}  // namespace kv::launcher::testing
