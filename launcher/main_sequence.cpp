// The launcher's main sequence: find the payload through the trailer, read
// and check it, unscramble and inflate it, write every archive record into
// the extraction directory, check the libraries written, load the kernel
// library by its full path and hand it the program image. Where the shared
// extraction directory cannot give the libraries as the archive holds them,
// the records go into a new folder of this process's own beside it. Each
// step either goes on or names the failure; one finish frees what is held
// and reports it.
#include "launcher/main_sequence.h"

#include <cstring>
#include <string_view>

#include "launcher/payload.h"

namespace kv::launcher {
namespace {

enum class Failure {
  kNone,
  kCantOpen,
  kInvalidData,
  kReadTrailer,
  kMemory,
  kReadPayload,
  kTempDirectory,
  kDecompress,
  kNoKernel,
  kLoadKernel,
  kKernelInvalid,
  kInterfaceInvalid,
};

constexpr const char* kMessages[] = {
    "",
    "Can't open file!",
    "Invalid data in the file!",
    "Failed to read data from the file!",
    "Insufficient memory!",
    "Failed to read file or invalid data in file!",
    "Can't retrieve the temporary directory!",
    "Failed to decompress data!",
    "Not found the kernel library!",
    "Failed to load kernel library!",
    "The kernel library is invalid!",
    "The interface of kernel library is invalid!",
};
constexpr const char kTitle[] = "Error";
constexpr const char kGetNewSock[] = "GetNewSock";
constexpr int kTemporaryNameAttempts = 16;
constexpr int kPrivateFolderAttempts = 16;

// A NUL-terminated text in a fixed buffer that is never truncated: an append
// that would not fit leaves the text as it was and reports false.
template <std::uint32_t Capacity>
struct PathBuffer {
  char text[Capacity] = {};
  std::uint32_t length = 0;

  void set_length(std::uint32_t n) {
    length = n;
    text[n] = 0;
  }
  bool append(std::string_view part) {
    if (part.size() >= Capacity - length) return false;
    std::memcpy(text + length, part.data(), part.size());
    length += static_cast<std::uint32_t>(part.size());
    text[length] = 0;
    return true;
  }
  std::string_view view() const { return {text, length}; }
};

class MainSequence {
 public:
  using File = System::File;

  explicit MainSequence(System& system) : sys_(system) {}

  int run() {
    const Failure failure = extract_and_load();
    if (own_file_open_) sys_.close(own_file_);
    if (failure == Failure::kNone) {
      release_held();
      sys_.call_runtime_entry(runtime_entry_, sys_.program_image());
    } else {
      release_held();
      sys_.message_box(kMessages[static_cast<int>(failure)], kTitle);
    }
    return 0;
  }

 private:
  Failure extract_and_load() {
    if (Failure f = read_payload(); f != Failure::kNone) return f;
    if (Failure f = prepare_directory(); f != Failure::kNone) return f;
    if (Failure f = inflate(); f != Failure::kNone) return f;
    if (Failure f = write_records(); f != Failure::kNone) return f;
    File kernel_file = nullptr;
    if (!libraries_verified(kernel_file) && !use_private_directory(kernel_file)) {
      return Failure::kLoadKernel;
    }
    return load_kernel(kernel_file);
  }

  // Steps 1-8: the payload, read whole into the payload buffer.
  Failure read_payload() {
    const std::uint32_t path_length = sys_.module_file_name(directory_path_.text, kPathSize);
    if (path_length == 0 || path_length >= kPathSize) return Failure::kCantOpen;
    directory_path_.set_length(path_length);
    if (!sys_.open_for_reading(directory_path_.text, own_file_)) return Failure::kCantOpen;
    own_file_open_ = true;

    // A failed seek (a file shorter than the trailer, or beyond 4 GiB) has
    // no trailer position: the trailer is not where it must be.
    std::uint32_t trailer_position = 0;
    if (!sys_.seek_from_end(own_file_, -static_cast<std::int32_t>(payload::kTrailerSize),
                            trailer_position) ||
        trailer_position < payload::kMinTrailerPosition) {
      return Failure::kInvalidData;
    }
    std::uint8_t trailer[payload::kTrailerSize];
    std::uint32_t done = 0;
    if (!sys_.read(own_file_, trailer, sizeof trailer, done) || done != sizeof trailer) {
      return Failure::kReadTrailer;
    }
    std::uint32_t length = 0;
    if (!payload::check_trailer(trailer_position, trailer, length)) return Failure::kInvalidData;

    if (!hold(length)) return Failure::kMemory;
    // L + 8 must still be a positive 32-bit distance.
    if (length > 0x7FFFFFFFu - payload::kTrailerSize) return Failure::kReadPayload;
    std::uint32_t position = 0;
    if (!sys_.seek_from_end(own_file_, -static_cast<std::int32_t>(length + payload::kTrailerSize),
                            position)) {
      return Failure::kReadPayload;
    }
    if (!sys_.read(own_file_, held_, length, done) || done != length ||
        !payload::check_payload(held_bytes())) {
      return Failure::kReadPayload;
    }
    return Failure::kNone;
  }

  // Steps 9-14: the extraction directory and the two words after its name.
  Failure prepare_directory() {
    const std::uint32_t temp_length = sys_.temp_path(directory_path_.text, kPathSize);
    if (temp_length == 0 || temp_length >= kPathSize) return Failure::kTempDirectory;
    directory_path_.set_length(temp_length);

    payload::PayloadHeader header;
    if (!payload::read_header(held_bytes(), header)) return Failure::kInvalidData;
    payload::scramble(payload::scrambled_region(held_bytes()), header.key);

    ByteReader reader(held_bytes());
    std::string_view name;
    if (!reader.seek(payload::kRegionOffset) || !payload::read_name(reader, name)) {
      return Failure::kInvalidData;
    }
    const payload::GeneratedName generated = payload::generated_directory_name(header.identifier);
    if (name.empty()) {
      name = generated.view();
    } else if (!payload::is_plain_file_name(name)) {
      // A stored name must not lead out of the temporary folder.
      return Failure::kInvalidData;
    }
    // The name and the backslash must both fit, or the directory is not
    // used at all: no directory is created and no record is written.
    directory_usable_ =
        name.size() + 1 < kPathSize - directory_path_.length && directory_path_.append(name);
    if (directory_usable_) {
      // Whether it is made now or exists already, the libraries' check
      // decides whether it can serve.
      (void)sys_.create_directory(directory_path_.text);
      shared_length_ = directory_path_.length;
      directory_usable_ = directory_path_.append("\\");
    }

    if (!payload::read_archive_header(reader, archive_size_)) return Failure::kInvalidData;
    stream_offset_ = reader.offset();
    return Failure::kNone;
  }

  // Steps 15-17: the archive buffer replaces the payload buffer.
  Failure inflate() {
    void* archive = sys_.allocate(archive_size_);
    if (archive == nullptr) return Failure::kMemory;
    std::size_t produced = 0;
    const auto out = std::span(static_cast<std::uint8_t*>(archive), archive_size_);
    if (!payload::inflate_archive(held_bytes().subspan(stream_offset_), out, produced)) {
      sys_.release(archive);
      return Failure::kDecompress;
    }
    release_held();
    held_ = archive;
    held_size_ = static_cast<std::uint32_t>(produced);
    return Failure::kNone;
  }

  // Steps 18-20: every record written; the last kernel-named one remembered.
  Failure write_records() {
    kernel_name_.set_length(0);
    if (held_size_ == 0) return Failure::kNoKernel;
    payload::RecordWalk walk(held_bytes());
    payload::ArchiveRecord record;
    while (walk.next(record)) {
      if (payload::is_kernel_name(record.name)) {
        kernel_name_.set_length(0);
        (void)kernel_name_.append(record.name);
      }
    }
    write_every_record();
    if (kernel_name_.length == 0) return Failure::kNoKernel;
    return Failure::kNone;
  }

  // Each record into the current extraction directory; a record whose name
  // cannot be a file there (an unnamed one among them) is passed over.
  void write_every_record() {
    payload::RecordWalk walk(held_bytes());
    payload::ArchiveRecord record;
    while (walk.next(record)) write_record(record);
  }

  // The record goes into a new temporary file in the directory, which then
  // replaces the entry of the record's name: whatever that entry was (a
  // link to a file elsewhere, say) is replaced, never opened for writing.
  // A temporary file not written in full (a full disk) never takes the
  // record's name; neither does one whose entry cannot be replaced (a
  // running copy holds it). Either is removed, and the check of the
  // libraries decides.
  void write_record(const payload::ArchiveRecord& record) {
    if (!build_file_path(record.name)) return;
    File file = nullptr;
    bool created = false;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !created; ++attempt) {
      created = build_temporary_path() && sys_.create_new_file(temporary_path_.text, file);
    }
    if (!created) return;
    const bool written =
        sys_.write(file, record.data.data(), static_cast<std::uint32_t>(record.data.size()));
    sys_.close(file);
    if (!written || !sys_.replace_file(temporary_path_.text, file_path_.text)) {
      sys_.delete_file(temporary_path_.text);
    }
  }

  // The shared directory cannot serve this start as it is (a library there
  // differs and cannot be replaced, something else stands at its name, or
  // it cannot be made or written): every record goes into a new folder
  // made for this process alone, checked the same way. A folder that fails
  // too is emptied of the records and removed.
  bool use_private_directory(File& kernel_file) {
    if (!make_private_directory()) return false;
    write_every_record();
    if (libraries_verified(kernel_file)) return true;
    payload::RecordWalk walk(held_bytes());
    payload::ArchiveRecord record;
    while (walk.next(record)) {
      if (build_file_path(record.name)) sys_.delete_file(file_path_.text);
    }
    directory_path_.set_length(directory_path_.length - 1);
    sys_.remove_directory(directory_path_.text);
    return false;
  }

  // "<shared name>-<process>-<n>" beside the shared directory, n counting
  // up. Only a folder that this call makes is used: an entry of that name
  // that exists already, of whatever kind, is passed over.
  bool make_private_directory() {
    if (!directory_usable_) return false;
    for (int attempt = 0; attempt < kPrivateFolderAttempts; ++attempt) {
      directory_path_.set_length(shared_length_);
      const bool fits = append_numbered(directory_path_, "-", private_count_++) &&
                        directory_path_.length + 1 < kPathSize;  // room for the backslash
      if (!fits) return false;
      if (sys_.create_directory(directory_path_.text)) return directory_path_.append("\\");
    }
    return false;
  }

  // "~kv<process>-<n>.tmp" in the extraction directory, n counting up: a
  // name left by an earlier copy with the same process id is passed over.
  bool build_temporary_path() {
    temporary_path_.set_length(0);
    return temporary_path_.append(directory_path_.view()) &&
           append_numbered(temporary_path_, "~kv", temporary_count_++) &&
           temporary_path_.append(".tmp");
  }

  // Appends `before`, the process id and "-n", both in hexadecimal: names
  // that differ between copies running at once and between attempts.
  bool append_numbered(PathBuffer<kPathSize>& path, std::string_view before, std::uint32_t n) {
    char digits[8];
    return path.append(before) &&
           path.append({digits, payload::format_hex(sys_.process_id(), digits)}) &&
           path.append("-") && path.append({digits, payload::format_hex(n, digits)});
  }

  // Steps 21-23, from the directory whose libraries were checked; the
  // kernel file, open since the check, is closed once it is loaded.
  Failure load_kernel(File kernel_file) {
    const bool path_ok = build_file_path(kernel_name_.view());
    System::Module module = nullptr;
    if (path_ok) {
      sys_.restrict_library_search();
      module = sys_.load_library(file_path_.text);
    }
    sys_.close(kernel_file);
    if (module == nullptr) return Failure::kLoadKernel;

    const System::Export get_new_sock = sys_.find_export(module, kGetNewSock);
    if (get_new_sock == nullptr) return Failure::kKernelInvalid;
    runtime_entry_ = sys_.call_get_new_sock(get_new_sock, kGetNewSockArgument);
    if (runtime_entry_ == 0) return Failure::kInterfaceInvalid;
    return Failure::kNone;
  }

  // Every library that the records name (the kernel and every other .fnr
  // or .fne file: the runtime loads them from this directory) must hold
  // exactly the bytes of the last record of that name (names differing
  // only in letter case are one file). Data records are not checked: one
  // that could not be written is simply missing. On success the kernel
  // file is left open in kernel_file, so that nothing replaces it before
  // it is loaded.
  bool libraries_verified(File& kernel_file) {
    bool kernel_open = false;
    bool all_match = true;
    payload::RecordWalk walk(held_bytes());
    payload::ArchiveRecord record;
    while (all_match && walk.next(record)) {
      if (!payload::is_library_name(record.name)) continue;
      // Unwritable names never reach the directory; nothing to check.
      if (!build_file_path(record.name) || superseded(walk, record.name)) continue;
      File file;
      if (!sys_.open_for_reading(file_path_.text, file)) {
        all_match = false;
        break;
      }
      all_match = holds_exactly(file, record.data);
      if (all_match && payload::equal_ignoring_case(record.name, kernel_name_.view())) {
        kernel_file = file;
        kernel_open = true;
      } else {
        sys_.close(file);
      }
    }
    if (!all_match || !kernel_open) {
      if (kernel_open) sys_.close(kernel_file);
      return false;
    }
    return true;
  }

  // Whether a later record has the same name (in any letter case).
  static bool superseded(payload::RecordWalk walk, std::string_view name) {
    payload::ArchiveRecord later;
    while (walk.next(later)) {
      if (payload::equal_ignoring_case(later.name, name)) return true;
    }
    return false;
  }

  bool holds_exactly(File file, std::span<const std::uint8_t> expected) {
    std::uint8_t chunk[2048];
    std::uint32_t done = 0;
    while (!expected.empty()) {
      const auto want = static_cast<std::uint32_t>(expected.size() < sizeof chunk ? expected.size()
                                                                                  : sizeof chunk);
      if (!sys_.read(file, chunk, want, done) || done != want ||
          std::memcmp(chunk, expected.data(), want) != 0) {
        return false;
      }
      expected = expected.subspan(want);
    }
    // And not a byte more.
    return sys_.read(file, chunk, 1, done) && done == 0;
  }

  // The file path for a record name; false when the name may not be
  // written (see is_plain_file_name) or the path would not fit.
  bool build_file_path(std::string_view name) {
    if (!directory_usable_ || !payload::is_plain_file_name(name)) return false;
    file_path_.set_length(0);
    return file_path_.append(directory_path_.view()) && file_path_.append(name);
  }

  bool hold(std::uint32_t size) {
    held_ = sys_.allocate(size);
    held_size_ = size;
    return held_ != nullptr;
  }
  void release_held() {
    if (held_ != nullptr) sys_.release(held_);
    held_ = nullptr;
    held_size_ = 0;
  }
  std::span<std::uint8_t> held_bytes() {
    return std::span(static_cast<std::uint8_t*>(held_), held_size_);
  }

  System& sys_;
  PathBuffer<kPathSize> directory_path_;
  PathBuffer<kPathSize> file_path_;
  PathBuffer<kPathSize> temporary_path_;
  std::uint32_t temporary_count_ = 0;
  std::uint32_t private_count_ = 0;
  std::uint32_t shared_length_ = 0;  // of the shared directory's path, without the backslash
  PathBuffer<kNameSize> kernel_name_;
  File own_file_ = nullptr;
  bool own_file_open_ = false;
  bool directory_usable_ = false;
  void* held_ = nullptr;
  std::uint32_t held_size_ = 0;
  std::uint32_t archive_size_ = 0;
  std::size_t stream_offset_ = 0;
  std::uintptr_t runtime_entry_ = 0;
};

}  // namespace

int run_main_sequence(System& system) { return MainSequence(system).run(); }

}  // namespace kv::launcher
