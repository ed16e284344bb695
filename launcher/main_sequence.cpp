// The launcher's main sequence: find the payload through the trailer, read
// and check it, unscramble and inflate it, write every archive record into
// the extraction directory, check the libraries written, load the kernel
// library by its full path and hand it the program image. Where the shared
// extraction directory cannot give the libraries as the archive holds them,
// the records go into a new folder of this process's own beside it; such
// folders left by earlier starts are removed once nothing holds them. Each
// step either goes on or names the failure; one finish frees what is held
// and reports it. Paths are UTF-16; the payload's names are ANSI bytes,
// converted with the ANSI code page, so every name gives the file it gave
// through the A calls.
#include "launcher/main_sequence.h"

#include <cstring>
#include <string_view>

#include "launcher/handover.h"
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
  kCount,
};

struct Message {
  Failure failure;
  const char* text;
};

constexpr Message kMessages[] = {
    {Failure::kNone, ""},
    {Failure::kCantOpen, "Can't open file!"},
    {Failure::kInvalidData, "Invalid data in the file!"},
    {Failure::kReadTrailer, "Failed to read data from the file!"},
    {Failure::kMemory, "Insufficient memory!"},
    {Failure::kReadPayload, "Failed to read file or invalid data in file!"},
    {Failure::kTempDirectory, "Can't retrieve the temporary directory!"},
    {Failure::kDecompress, "Failed to decompress data!"},
    {Failure::kNoKernel, "Not found the kernel library!"},
    {Failure::kLoadKernel, "Failed to load kernel library!"},
    {Failure::kKernelInvalid, "The kernel library is invalid!"},
    {Failure::kInterfaceInvalid, "The interface of kernel library is invalid!"},
};

// Every failure has its row, at its own place, so a lookup by the value is
// the row of that failure.
constexpr bool messages_keyed_by_failure() {
  if (std::size(kMessages) != static_cast<std::size_t>(Failure::kCount)) return false;
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    if (static_cast<std::size_t>(kMessages[i].failure) != i) return false;
  }
  return true;
}
static_assert(messages_keyed_by_failure(), "kMessages needs one row per Failure, in its order");

constexpr const char* message_of(Failure failure) {
  return kMessages[static_cast<std::size_t>(failure)].text;
}

constexpr const char kTitle[] = "Error";
constexpr int kTemporaryNameAttempts = 16;
constexpr int kPrivateFolderAttempts = 16;
// Libraries verified and held at once; the archive carries two.
constexpr std::uint32_t kMaxLibraries = 16;
// The hand-over text: the folder and, per library, a separator and a name.
constexpr std::uint32_t kVerifiedTextSize = kPathSize + kMaxLibraries * (kPathSize + 1) + 1;

// A NUL-terminated text in a fixed buffer that is never truncated: an append
// that would not fit leaves the text as it was and reports false.
template <std::uint32_t Capacity, typename Char>
struct TextBuffer {
  Char text[Capacity] = {};
  std::uint32_t length = 0;

  void set_length(std::uint32_t n) {
    length = n;
    text[n] = 0;
  }
  bool append(std::basic_string_view<Char> part) {
    if (part.size() >= Capacity - length) return false;
    for (std::size_t i = 0; i < part.size(); ++i) text[length + i] = part[i];
    length += static_cast<std::uint32_t>(part.size());
    text[length] = 0;
    return true;
  }
  std::basic_string_view<Char> view() const { return {text, length}; }
};

using PathBuffer = TextBuffer<kPathSize, PathChar>;
using std::u16string_view;

// The first n characters (all, when there are fewer). Not substr: the
// launcher links no C++ runtime to throw from.
u16string_view first(u16string_view text, std::size_t n) {
  return {text.data(), n < text.size() ? n : text.size()};
}

std::uint32_t text_length(const PathChar* text) {
  std::uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Uppercase hexadecimal digits without leading zeros, as UTF-16.
u16string_view hex_digits(std::uint32_t value, PathChar (&out)[8]) {
  char digits[8];
  const std::size_t n = payload::format_hex(value, digits);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<PathChar>(digits[i]);
  return {out, n};
}

// One group of 1 to 8 uppercase hexadecimal digits without leading zeros
// at the start of text, as hex_digits writes it; gives its value.
bool read_hex_group(u16string_view& text, std::uint32_t& value) {
  std::size_t n = 0;
  value = 0;
  while (n < text.size() && n < 9) {
    const PathChar c = text[n];
    std::uint32_t digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = static_cast<std::uint32_t>(c - u'0');
    } else if (c >= u'A' && c <= u'F') {
      digit = static_cast<std::uint32_t>(c - u'A' + 10);
    } else {
      break;
    }
    value = (value << 4) | digit;
    ++n;
  }
  if (n == 0 || n > 8 || (n > 1 && text[0] == u'0')) return false;
  text.remove_prefix(n);
  return true;
}

bool equal_ignoring_ascii_case(u16string_view a, u16string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](PathChar c) {
    return c >= u'A' && c <= u'Z' ? static_cast<PathChar>(c - u'A' + u'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

class MainSequence {
 public:
  using File = System::File;

  explicit MainSequence(System& system) : sys_(system) {}

  int run() {
    const Failure failure = extract_and_load();
    if (own_file_open_) sys_.close(own_file_);
    release_held();
    if (failure == Failure::kNone) {
      // The verified libraries stay open, shared for reading only, for the
      // life of the process: nothing replaces them before the runtime has
      // loaded them.
      sys_.call_runtime_entry(runtime_entry_, sys_.program_image());
    } else {
      close_libraries();
      sys_.message_box(nullptr, message_of(failure), kTitle, kMbOk | kMbIconError);
    }
    return 0;
  }

 private:
  Failure extract_and_load() {
    if (Failure f = read_payload(); f != Failure::kNone) return f;
    if (Failure f = prepare_directory(); f != Failure::kNone) return f;
    if (Failure f = inflate(); f != Failure::kNone) return f;
    if (Failure f = write_records(); f != Failure::kNone) return f;
    remove_stale_private_folders();
    if (!libraries_verified() && !use_private_directory()) return Failure::kLoadKernel;
    return load_kernel();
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
    temp_length_ = temp_length;

    payload::PayloadHeader header;
    if (!payload::read_header(held_bytes(), header)) return Failure::kInvalidData;
    payload::scramble(payload::scrambled_region(held_bytes()), header.key);

    ByteReader reader(held_bytes());
    std::string_view name;
    if (!reader.seek(payload::kRegionOffset) || !payload::read_name(reader, name)) {
      return Failure::kInvalidData;
    }
    char generated[kNameSize] = {};
    if (name.empty()) {
      name = {generated, sys_.format_directory_name(generated, header.identifier)};
    } else if (!payload::is_plain_file_name(name)) {
      // A stored name must not lead out of the temporary folder.
      return Failure::kInvalidData;
    }
    // The name and the backslash must both fit, or the directory is not
    // used at all: no directory is created and no record is written.
    directory_usable_ =
        append_ansi(directory_path_, name) && directory_path_.length + 1 < kPathSize;
    if (directory_usable_) {
      // Whether it is made now or exists already, the libraries' check
      // decides whether it can serve.
      (void)sys_.create_directory(directory_path_.text);
      shared_length_ = directory_path_.length;
      directory_usable_ = directory_path_.append(u"\\");
    }

    if (!payload::read_archive_header(reader, archive_size_, payload::kUnbounded)) {
      return Failure::kInvalidData;
    }
    stream_offset_ = reader.offset();
    return Failure::kNone;
  }

  // Steps 15-17: the archive buffer of the stated size replaces the payload
  // buffer. The payload is part of this very file, so its size is taken as
  // it stands: a size the heap cannot give is a lack of memory.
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
  // libraries decides. Where not even a one-character temporary name fits
  // beside the record's own, the record's entry is made new directly.
  void write_record(const payload::ArchiveRecord& record) {
    if (!build_file_path(record.name)) return;
    const std::uint32_t room = kPathSize - 1 - directory_path_.length;
    const bool direct = room < 2;
    File file = nullptr;
    bool created = direct && sys_.create_new_file(file_path_.text, file);
    for (int attempt = 0; !direct && attempt < kTemporaryNameAttempts && !created; ++attempt) {
      build_temporary_path(room);
      created = sys_.create_new_file(temporary_path_.text, file);
    }
    if (!created) return;
    const bool written =
        sys_.write(file, record.data.data(), static_cast<std::uint32_t>(record.data.size()));
    sys_.close(file);
    if (direct) {
      if (!written) (void)sys_.delete_file(file_path_.text);
    } else if (!written || !sys_.replace_file(temporary_path_.text, file_path_.text)) {
      (void)sys_.delete_file(temporary_path_.text);
    }
  }

  // "~kv<process>-<n>.tmp" in the extraction directory, n counting up: a
  // name left by an earlier copy with the same process id is passed over.
  // Where that does not fit, a name of at most `room` characters, "~" and
  // the hexadecimal digits of n, the process and the time, cut to fit; the
  // final name fits, so at least "~" and the digit of n does.
  void build_temporary_path(std::uint32_t room) {
    const std::uint32_t n = temporary_count_++;
    temporary_path_.set_length(0);
    (void)temporary_path_.append(directory_path_.view());
    if (append_numbered(temporary_path_, u"~kv", n) && temporary_path_.append(u".tmp")) return;
    temporary_path_.set_length(directory_path_.length);
    PathChar digits[8];
    TextBuffer<32, PathChar> name;
    (void)name.append(u"~");
    (void)name.append(hex_digits(n, digits));
    (void)name.append(hex_digits(sys_.process_id(), digits));
    (void)name.append(hex_digits(sys_.tick_count(), digits));
    (void)temporary_path_.append(first(name.view(), room));
  }

  // The shared directory cannot serve this start as it is (a library there
  // differs and cannot be replaced, something else stands at its name, or
  // it cannot be made or written): every record goes into a new folder
  // made for this process alone, checked the same way. A folder that fails
  // too is emptied of the records and removed.
  bool use_private_directory() {
    if (!make_private_directory()) return false;
    write_every_record();
    if (libraries_verified()) return true;
    payload::RecordWalk walk(held_bytes());
    payload::ArchiveRecord record;
    while (walk.next(record)) {
      if (build_file_path(record.name)) (void)sys_.delete_file(file_path_.text);
    }
    directory_path_.set_length(directory_path_.length - 1);
    sys_.remove_directory(directory_path_.text);
    return false;
  }

  // "<shared name>-<process>-<time>-<n>" beside the shared directory, n
  // counting up: the time (the tick count at the first attempt) tells
  // apart processes that had the same id. Only a folder that this call
  // makes is used: an entry of that name that exists already, of whatever
  // kind, is passed over.
  bool make_private_directory() {
    if (!directory_usable_) return false;
    const std::uint32_t tick = sys_.tick_count();
    PathChar digits[8];
    for (int attempt = 0; attempt < kPrivateFolderAttempts; ++attempt) {
      directory_path_.set_length(shared_length_);
      const bool fits = append_numbered(directory_path_, u"-", tick) &&
                        directory_path_.append(u"-") &&
                        directory_path_.append(hex_digits(private_count_++, digits)) &&
                        directory_path_.length + 1 < kPathSize;  // room for the backslash
      if (!fits) return false;
      if (sys_.create_directory(directory_path_.text)) return directory_path_.append(u"\\");
    }
    return false;
  }

  // Appends `before`, the process id and "-n", both in hexadecimal: names
  // that differ between copies running at once and between attempts.
  bool append_numbered(PathBuffer& path, u16string_view before, std::uint32_t n) {
    PathChar digits[8];
    return path.append(before) && path.append(hex_digits(sys_.process_id(), digits)) &&
           path.append(u"-") && path.append(hex_digits(n, digits));
  }

  // Private folders of this directory name that earlier starts left: a
  // folder (not a link) whose name is "<shared name>-" and two or three
  // groups of hexadecimal digits, as make_private_directory writes them
  // (two in earlier versions), whose process is gone and whose libraries
  // nothing holds. Of each, the regular files named like a record are
  // removed, then the folder if that empties it; nothing else is touched.
  void remove_stale_private_folders() {
    if (!directory_usable_) return;
    PathBuffer pattern;
    (void)pattern.append(first(directory_path_.view(), shared_length_));
    if (!pattern.append(u"-*")) return;
    System::FoundEntry entry;
    System::Search search = sys_.find_first(pattern.text, entry);
    if (search == nullptr) return;
    do {
      std::uint32_t process = 0;
      if (entry.directory && !entry.reparse_point && is_private_name(entry.name, process) &&
          (process == sys_.process_id() || !sys_.process_running(process))) {
        remove_if_unused(entry.name);
      }
    } while (sys_.find_next(search, entry));
    sys_.find_close(search);
  }

  bool is_private_name(const PathChar* name, std::uint32_t& process) const {
    const u16string_view shared(directory_path_.text + temp_length_, shared_length_ - temp_length_);
    u16string_view rest(name, text_length(name));
    if (first(rest, shared.size()) != shared) return false;
    rest.remove_prefix(shared.size());
    int groups = 0;
    std::uint32_t value = 0;
    while (!rest.empty() && groups < 3) {
      if (rest[0] != u'-') return false;
      rest.remove_prefix(1);
      if (!read_hex_group(rest, value)) return false;
      if (groups++ == 0) process = value;
    }
    return rest.empty() && groups >= 2;
  }

  // The libraries go first: one that cannot be removed is held by a
  // running copy, and then the folder is left as it is.
  void remove_if_unused(const PathChar* name) {
    stale_path_.set_length(0);
    if (!stale_path_.append(first(directory_path_.view(), temp_length_)) ||
        !stale_path_.append({name, text_length(name)}) || !stale_path_.append(u"\\")) {
      return;
    }
    if (!remove_records_in_stale_folder(true) || !remove_records_in_stale_folder(false)) return;
    stale_path_.set_length(stale_path_.length - 1);
    sys_.remove_directory(stale_path_.text);
  }

  // Removes the regular files in stale_path_ that are named like a record
  // (libraries or the others); false when one stays.
  bool remove_records_in_stale_folder(bool libraries) {
    const std::uint32_t folder_length = stale_path_.length;
    if (!stale_path_.append(u"*")) return false;
    System::FoundEntry entry;
    System::Search search = sys_.find_first(stale_path_.text, entry);
    stale_path_.set_length(folder_length);
    if (search == nullptr) return true;
    bool all_removed = true;
    do {
      if (entry.directory || entry.reparse_point) continue;
      const u16string_view found(entry.name, text_length(entry.name));
      if (!names_record(found, libraries)) continue;
      stale_path_.set_length(folder_length);
      if (stale_path_.append(found) && !sys_.delete_file(stale_path_.text)) all_removed = false;
      stale_path_.set_length(folder_length);
    } while (all_removed && sys_.find_next(search, entry));
    sys_.find_close(search);
    return all_removed;
  }

  // Whether a record of the archive (a library one, or another one) has
  // this name, in any ASCII letter case.
  bool names_record(u16string_view found, bool libraries) {
    payload::RecordWalk walk(held_bytes());
    payload::ArchiveRecord record;
    PathBuffer converted;
    while (walk.next(record)) {
      if (payload::is_library_name(record.name) != libraries) continue;
      if (!payload::is_plain_file_name(record.name)) continue;
      converted.set_length(0);
      if (append_ansi(converted, record.name) &&
          equal_ignoring_ascii_case(converted.view(), found)) {
        return true;
      }
    }
    return false;
  }

  // Steps 21-23, from the directory whose libraries were checked and are
  // held; the runtime learns that directory and the libraries' names.
  Failure load_kernel() {
    if (Failure f = hand_over_libraries(); f != Failure::kNone) return f;
    if (!build_file_path(kernel_name_.view())) return Failure::kLoadKernel;
    sys_.restrict_library_search();
    const System::Module module = sys_.load_library(file_path_.text);
    if (module == nullptr) return Failure::kLoadKernel;

    const System::Export get_new_sock = sys_.find_export(module, kGetNewSockExport);
    if (get_new_sock == nullptr) return Failure::kKernelInvalid;
    runtime_entry_ = sys_.call_get_new_sock(get_new_sock, kGetNewSockArgument);
    if (runtime_entry_ == 0) return Failure::kInterfaceInvalid;
    return Failure::kNone;
  }

  // The directory and every verified library's name, for the runtime
  // (launcher/handover.h).
  Failure hand_over_libraries() {
    auto* text = static_cast<PathChar*>(sys_.allocate(kVerifiedTextSize * sizeof(PathChar)));
    if (text == nullptr) return Failure::kMemory;
    std::uint32_t length = 0;
    const auto add = [&](u16string_view part) {
      for (PathChar c : part) text[length++] = c;
    };
    add(directory_path_.view());
    PathBuffer name;
    payload::RecordWalk walk(held_bytes());
    payload::ArchiveRecord record;
    while (next_library(walk, record)) {
      name.set_length(0);
      (void)append_ansi(name, record.name);
      add({&kVerifiedSeparator, 1});
      add(name.view());
    }
    text[length] = 0;
    const bool set = sys_.set_verified_libraries(text);
    sys_.release(text);
    return set ? Failure::kNone : Failure::kMemory;
  }

  // The next library record that lands in the directory: the last of its
  // name (in any letter case), with a name that can be a file there. Its
  // file path is in file_path_.
  bool next_library(payload::RecordWalk& walk, payload::ArchiveRecord& record) {
    while (walk.next(record)) {
      if (!payload::is_library_name(record.name)) continue;
      // Unwritable names never reach the directory; nothing to check.
      if (build_file_path(record.name) && !superseded(walk, record.name)) return true;
    }
    return false;
  }

  // Every library that the records name (the kernel and every other .fnr
  // or .fne file: the runtime loads them from this directory) must hold
  // exactly the bytes of the last record of that name (names differing
  // only in letter case are one file). Data records are not checked: one
  // that could not be written is simply missing. On success every library
  // is left open, shared for reading only, so that nothing replaces it;
  // otherwise none is.
  bool libraries_verified() {
    close_libraries();
    bool all_match = true;
    bool kernel_seen = false;
    payload::RecordWalk walk(held_bytes());
    payload::ArchiveRecord record;
    while (all_match && next_library(walk, record)) {
      File file;
      if (library_count_ == kMaxLibraries || !sys_.open_for_reading(file_path_.text, file)) {
        all_match = false;
        break;
      }
      libraries_[library_count_++] = file;
      all_match = holds_exactly(file, record.data);
      if (payload::equal_ignoring_case(record.name, kernel_name_.view())) kernel_seen = true;
    }
    if (!all_match || !kernel_seen) {
      close_libraries();
      return false;
    }
    return true;
  }

  void close_libraries() {
    while (library_count_ > 0) sys_.close(libraries_[--library_count_]);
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

  // An ANSI name converted with the ANSI code page onto the path; false
  // (and the path as it was) when it is no text of that code page or the
  // path would not fit.
  bool append_ansi(PathBuffer& path, std::string_view name) {
    const std::uint32_t room = kPathSize - 1 - path.length;
    if (name.empty() || room == 0 || name.size() > kPathSize) return false;
    const std::uint32_t n = sys_.ansi_to_wide(name.data(), static_cast<std::uint32_t>(name.size()),
                                              path.text + path.length, room);
    if (n == 0 || n > room) {
      path.set_length(path.length);
      return false;
    }
    path.set_length(path.length + n);
    return true;
  }

  // The file path for a record name; false when the name may not be
  // written (see is_plain_file_name) or the path would not fit.
  bool build_file_path(std::string_view name) {
    if (!directory_usable_ || !payload::is_plain_file_name(name)) return false;
    file_path_.set_length(0);
    return file_path_.append(directory_path_.view()) && append_ansi(file_path_, name);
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
  PathBuffer directory_path_;
  PathBuffer file_path_;
  PathBuffer temporary_path_;
  PathBuffer stale_path_;
  std::uint32_t temporary_count_ = 0;
  std::uint32_t private_count_ = 0;
  std::uint32_t temp_length_ = 0;    // of the temporary folder's path
  std::uint32_t shared_length_ = 0;  // of the shared directory's path, without the backslash
  TextBuffer<kNameSize, char> kernel_name_;
  File libraries_[kMaxLibraries] = {};
  std::uint32_t library_count_ = 0;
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
