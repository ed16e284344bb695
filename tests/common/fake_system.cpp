// The launcher's system interface in memory: files, heap, libraries, trace.
#include "tests/common/fake_system.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/core/text_codec.h"

namespace kv::launcher::testing {
namespace {

System::Module const kModule = reinterpret_cast<System::Module>(std::uintptr_t{0x5000});
System::Export const kGetNewSock = reinterpret_cast<System::Export>(std::uintptr_t{0x6000});

}  // namespace

std::string utf8(std::u16string_view text) { return runtime::utf8_from_utf16(text); }

std::u16string utf16(std::string_view text) { return runtime::utf16_from_utf8(text); }

namespace {

// UTF-8 text as UTF-16; false for bytes that are not UTF-8 (they would
// become U+FFFD).
bool decode_utf8(std::string_view text, std::u16string& out) {
  out = utf16(text);
  return out.find(runtime::kReplacementCharacter) == std::u16string::npos;
}

std::string text_of(const PathChar* path) { return utf8(std::u16string_view(path)); }

}  // namespace

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void FakeSystem::put_file(const std::string& path, std::vector<std::uint8_t> bytes) {
  files[lower(path)] = FakeFile{path, std::move(bytes)};
}

void FakeSystem::put_directory(const std::string& path) {
  directories.insert(lower(path));
  directory_names[lower(path)] = path;
}

const FakeSystem::FakeFile* FakeSystem::file(const std::string& path) const {
  auto it = files.find(lower(path));
  return it == files.end() ? nullptr : &it->second;
}

std::string FakeSystem::trace() const {
  std::string out;
  for (const auto& c : calls) out += c + "\n";
  return out;
}

FakeSystem::Handle* FakeSystem::handle(File file) {
  auto it = handles_.find(reinterpret_cast<std::uintptr_t>(file));
  return it == handles_.end() ? nullptr : &it->second;
}

bool FakeSystem::open_by_others(const std::string& key, bool for_writing) const {
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) {
    return h.second.key == key && (for_writing || h.second.writing);
  });
}

bool FakeSystem::can_make_entry(const std::string& key) const {
  const std::string folder = key.substr(0, key.rfind('\\'));
  const bool exists = directories.count(folder) || folder + "\\" == lower(temp);
  return exists && !read_only.count(folder);
}

void FakeSystem::free_space(std::size_t bytes) {
  if (disk_free) *disk_free += bytes;
}

std::uint32_t FakeSystem::module_file_name(PathChar* buffer, std::uint32_t size) {
  calls.push_back("GetModuleFileNameW " + std::to_string(size));
  const std::u16string path = utf16(module_path);
  const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
  std::copy_n(path.begin(), n, buffer);
  buffer[n] = 0;
  return module_path_result.value_or(static_cast<std::uint32_t>(path.size()));
}

bool FakeSystem::open_for_reading(const PathChar* wide_path, File& file) {
  const std::string path = text_of(wide_path);
  calls.push_back("CreateFileW read " + path);
  const std::string key = lower(path);
  if (!files.count(key) || open_by_others(key, false)) return false;
  const std::uintptr_t h = next_handle_++;
  handles_[h] = Handle{key, false, 0};
  file = reinterpret_cast<File>(h);
  return true;
}

bool FakeSystem::seek_from_end(File file, std::int32_t distance, std::uint32_t& position) {
  calls.push_back("SetFilePointer " + std::to_string(distance) + " FILE_END");
  Handle* h = handle(file);
  if (h == nullptr || ++seeks_ == failing_seek) return false;
  const auto target = static_cast<std::int64_t>(files[h->key].bytes.size()) + distance;
  if (target < 0) return false;
  h->position = static_cast<std::size_t>(target);
  position = static_cast<std::uint32_t>(target);
  return true;
}

bool FakeSystem::read(File file, void* buffer, std::uint32_t size, std::uint32_t& done) {
  calls.push_back("ReadFile " + std::to_string(size));
  Handle* h = handle(file);
  if (h == nullptr || h->writing || ++reads_ == failing_read) return false;
  const auto& bytes = files[h->key].bytes;
  const std::size_t n =
      h->position >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - h->position);
  // An empty file has no bytes to point at: no copy from a null pointer.
  if (n > 0) std::memcpy(buffer, bytes.data() + h->position, n);
  h->position += n;
  done = static_cast<std::uint32_t>(n);
  return true;
}

std::uint32_t FakeSystem::temp_path(PathChar* buffer, std::uint32_t size) {
  calls.push_back("GetTempPathW " + std::to_string(size));
  const std::u16string path = utf16(temp);
  if (path.size() < size) std::copy_n(path.c_str(), path.size() + 1, buffer);
  if (temp_result) return *temp_result;
  // Like the system: the length, or the size needed when it does not fit.
  return static_cast<std::uint32_t>(path.size() < size ? path.size() : path.size() + 1);
}

bool FakeSystem::create_directory(const PathChar* wide_path) {
  const std::string path = text_of(wide_path);
  calls.push_back("CreateDirectoryW " + path);
  const std::string key = lower(path);
  if (files.count(key) || directories.count(key) || !can_make_entry(key)) return false;
  put_directory(path);
  return true;
}

void FakeSystem::remove_directory(const PathChar* wide_path) {
  const std::string path = text_of(wide_path);
  calls.push_back("RemoveDirectoryW " + path);
  const std::string key = lower(path), inside = key + "\\";
  const auto is_inside = [&](const std::string& k) { return k.rfind(inside, 0) == 0; };
  const bool empty =
      std::none_of(files.begin(), files.end(), [&](const auto& f) { return is_inside(f.first); }) &&
      std::none_of(directories.begin(), directories.end(), is_inside);
  if (directories.count(key) && empty && can_make_entry(key)) {
    directories.erase(key);
    directory_names.erase(key);
  }
}

bool FakeSystem::create_new_file(const PathChar* wide_path, File& file) {
  const std::string path = text_of(wide_path);
  calls.push_back("CreateFileW new " + path);
  const std::string key = lower(path);
  if (files.count(key) || directories.count(key) || !can_make_entry(key)) return false;
  files[key] = FakeFile{path, {}};
  const std::uintptr_t h = next_handle_++;
  handles_[h] = Handle{key, true, 0};
  file = reinterpret_cast<File>(h);
  return true;
}

bool FakeSystem::replace_file(const PathChar* wide_from, const PathChar* wide_to) {
  const std::string from = text_of(wide_from), to = text_of(wide_to);
  calls.push_back("MoveFileExW " + from + " " + to);
  const std::string source = lower(from), target = lower(to);
  // An entry that is open in any way cannot be replaced, nor a directory.
  const bool target_open = std::any_of(handles_.begin(), handles_.end(),
                                       [&](const auto& h) { return h.second.key == target; });
  if (!files.count(source) || open_by_others(source, false) || write_locked.count(target) ||
      target_open || directories.count(target) || !can_make_entry(target)) {
    return false;
  }
  if (auto old = files.find(target); old != files.end()) free_space(old->second.bytes.size());
  FakeFile moved = std::move(files[source]);
  files.erase(source);
  moved.path = to;
  files[target] = std::move(moved);
  hard_links.erase(target);  // the entry is ours now, not the link
  return true;
}

bool FakeSystem::delete_file(const PathChar* wide_path) {
  const std::string path = text_of(wide_path);
  calls.push_back("DeleteFileW " + path);
  const std::string key = lower(path);
  if (directories.count(key)) return false;
  auto it = files.find(key);
  if (it == files.end()) return true;
  // Any handle blocks it: none is opened with delete sharing.
  if (open_by_others(key, true) || !can_make_entry(key)) return false;
  free_space(it->second.bytes.size());
  files.erase(it);
  return true;
}

System::Search FakeSystem::find_first(const PathChar* wide_pattern, FoundEntry& entry) {
  const std::string pattern = text_of(wide_pattern);
  calls.push_back("FindFirstFileW " + pattern);
  // Only "<folder>\\<prefix>*" is asked for.
  const std::string key = lower(pattern);
  const std::size_t slash = key.rfind('\\');
  if (key.empty() || key.back() != '*' || slash == std::string::npos) return nullptr;
  const std::string folder = key.substr(0, slash + 1);
  const std::string prefix = key.substr(slash + 1, key.size() - slash - 2);
  std::vector<FoundEntry> found;
  const auto add = [&](const std::string& entry_key, const std::string& path, bool directory) {
    if (entry_key.rfind(folder + prefix, 0) != 0) return;
    if (entry_key.find('\\', folder.size()) != std::string::npos) return;
    FoundEntry e;
    const std::u16string name = utf16(path.substr(path.rfind('\\') + 1));
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kPathSize - 1), e.name);
    e.directory = directory;
    e.reparse_point = linked_folders.count(entry_key) != 0;
    found.push_back(e);
  };
  for (const auto& [k, f] : files) add(k, f.path, false);
  for (const auto& k : directories) {
    auto named = directory_names.find(k);
    add(k, named == directory_names.end() ? k : named->second, true);
  }
  if (found.empty()) return nullptr;
  entry = found.front();
  found.erase(found.begin());
  const std::uintptr_t h = next_handle_++;
  searches_[h] = std::move(found);
  return reinterpret_cast<Search>(h);
}

bool FakeSystem::find_next(Search search, FoundEntry& entry) {
  auto it = searches_.find(reinterpret_cast<std::uintptr_t>(search));
  if (it == searches_.end() || it->second.empty()) return false;
  entry = it->second.front();
  it->second.erase(it->second.begin());
  return true;
}

void FakeSystem::find_close(Search search) {
  calls.push_back("FindClose");
  searches_.erase(reinterpret_cast<std::uintptr_t>(search));
}

bool FakeSystem::process_running(std::uint32_t id) {
  calls.push_back("OpenProcess " + std::to_string(id));
  return running.count(id) != 0;
}

std::uint32_t FakeSystem::ansi_to_wide(const char* text, std::uint32_t length, PathChar* out,
                                       std::uint32_t capacity) {
  std::u16string wide;
  if (!decode_utf8({text, length}, wide) || wide.size() > capacity) return 0;
  std::copy(wide.begin(), wide.end(), out);
  return static_cast<std::uint32_t>(wide.size());
}

std::uint32_t FakeSystem::format_directory_name(char* out, std::uint32_t identifier) {
  calls.push_back("wsprintfA E_N%X");
  return static_cast<std::uint32_t>(std::snprintf(out, kNameSize, "E_N%X", identifier));
}

bool FakeSystem::write(File file, const void* data, std::uint32_t size) {
  calls.push_back("WriteFile " + std::to_string(size));
  Handle* h = handle(file);
  if (h == nullptr || !h->writing) return false;
  std::uint32_t n = ++writes_ == short_write ? size / 2 : size;
  if (disk_free) {
    n = static_cast<std::uint32_t>(std::min<std::size_t>(n, *disk_free));
    *disk_free -= n;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  files[h->key].bytes.insert(files[h->key].bytes.end(), p, p + n);
  if (auto link = hard_links.find(h->key); link != hard_links.end()) {
    files[link->second].bytes = files[h->key].bytes;
  }
  return n == size;
}

void FakeSystem::close(File file) {
  calls.push_back("CloseHandle");
  handles_.erase(reinterpret_cast<std::uintptr_t>(file));
}

void FakeSystem::restrict_library_search() {
  calls.push_back("SetDefaultDllDirectories");
  search_restricted_ = true;
}

bool FakeSystem::set_verified_libraries(const PathChar* value) {
  calls.push_back("SetEnvironmentVariableW");
  verified_libraries = text_of(value);
  return true;
}

System::Module FakeSystem::load_library(const PathChar* wide_path) {
  const std::string path = text_of(wide_path);
  calls.push_back("LoadLibraryExW " + path);
  const std::string key = lower(path);
  kernel_held_at_load = open_by_others(key, true) &&
                        std::none_of(handles_.begin(), handles_.end(), [&](const auto& h) {
                          return h.second.key == key && h.second.writing;
                        });
  search_restricted_at_load = search_restricted_;
  if (before_load) before_load(*this);
  auto it = files.find(key);
  if (it == files.end()) return nullptr;
  const auto& bytes = it->second.bytes;
  if (bytes.size() < 3 || std::memcmp(bytes.data(), "LIB", 3) != 0) return nullptr;
  loaded_path = path;
  loaded_bytes = bytes;
  return kModule;
}

System::Export FakeSystem::find_export(Module module, const char* name) {
  calls.push_back(std::string("GetProcAddress ") + name);
  if (module != kModule) return nullptr;
  const std::string text(loaded_bytes.begin(), loaded_bytes.end());
  return text.find(name) != std::string::npos ? kGetNewSock : nullptr;
}

std::uintptr_t FakeSystem::call_get_new_sock(Export get_new_sock, std::uint32_t argument) {
  calls.push_back("GetNewSock " + std::to_string(argument));
  if (get_new_sock != kGetNewSock) return 0;
  get_new_sock_argument = argument;
  return get_new_sock_result;
}

void FakeSystem::call_runtime_entry(std::uintptr_t entry, const void* image) {
  calls.push_back("RuntimeEntry");
  entry_called = entry;
  image_passed = image;
  live_blocks_at_entry = blocks_.size();
  for (const auto& h : handles_) {
    if (!h.second.writing) open_at_entry.push_back(h.second.key);
  }
}

void FakeSystem::message_box(Window owner, const char* text, const char* title,
                             std::uint32_t flags) {
  calls.push_back(std::string("MessageBoxA ") + title + "|" + text);
  messages.push_back(std::string(title) + "|" + text);
  message_owner = owner;
  message_flags = flags;
  live_blocks_at_message = blocks_.size();
}

void* FakeSystem::allocate(std::uint32_t size) {
  calls.push_back("HeapAlloc " + std::to_string(size));
  if (++allocations == failing_allocation || size > largest_block) return nullptr;
  void* block = ::operator new(size == 0 ? 1 : size);
  blocks_[block] = size;
  max_live_blocks = std::max(max_live_blocks, blocks_.size());
  return block;
}

void FakeSystem::release(void* block) {
  auto it = blocks_.find(block);
  calls.push_back("HeapFree " +
                  (it == blocks_.end() ? std::string("unknown") : std::to_string(it->second)));
  if (it == blocks_.end()) return;
  ::operator delete(block);
  blocks_.erase(it);
}

}  // namespace kv::launcher::testing
