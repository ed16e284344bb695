// kvtool's payload commands: append a support-library payload to an
// executable, list one, extract one into a directory. List and extract
// follow the launcher's rules: the same record walk, names differing only
// in letter case are one file, nothing is extracted without a kernel
// library, and stored names are shown escaped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/printable.h"
#include "launcher/payload_file.h"
#include "tools/command.h"
#include "tools/file_io.h"

namespace kv::tool {
namespace {

namespace fs = std::filesystem;
using payload::ArchiveFile;
using payload::ArchiveRecord;
using payload::PayloadContents;

// Any key works; a non-zero default keeps the region visibly scrambled.
constexpr std::uint32_t kDefaultKey = 0x4B56A5E1;

int fail(const std::string& message) {
  std::fprintf(stderr, "kvtool payload: %s\n", message.c_str());
  return 1;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "kvtool payload: %s (see --help)\n", message.c_str());
  return 2;
}

// A 32-bit number in decimal or with 0x in hexadecimal, nothing else.
std::optional<std::uint32_t> parse_u32(const char* text) {
  if (*text == '\0' || *text == '-' || *text == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Writes a file inside `dir` the way the launcher does: into a new
// temporary file there, which then replaces the entry of that name. An
// existing entry is never opened (a hard link to a file elsewhere stays as
// it was); one that is not a regular file (a link, a FIFO, a directory) is
// refused.
Status write_replacing(const fs::path& dir, std::string_view name,
                       std::span<const std::uint8_t> data) {
  const fs::path target = dir / std::string(name);
  const std::string shown = printable(name);
  struct stat entry {};
  if (::lstat(target.c_str(), &entry) == 0) {
    if (!S_ISREG(entry.st_mode)) {
      return make_error("'" + shown + "': the entry in " + printable(dir.string()) +
                        " is not a regular file; it is left as it is");
    }
  } else if (errno != ENOENT) {
    return make_error("'" + shown + "': " + std::strerror(errno));
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = (dir / (".kvtool-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
                        ".tmp")).string();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return make_error("'" + shown + "': no temporary file: " + std::strerror(errno));
  std::size_t done = 0;
  int error = 0;
  while (done < data.size() && error == 0) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return make_error("'" + shown + "': " + std::strerror(error));
  }
  return Ok{};
}

int run_append(std::span<char* const> args) {
  std::string directory_name, out;
  std::uint32_t identifier = payload::kDeliveredIdentifier, key = kDefaultKey;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--dir" || a == "--id" || a == "--key" || a == "-o") {
      if (!has_value) return usage_error(std::string(a) + " needs a value");
      const char* value = args[++i];
      if (a == "--dir") {
        directory_name = value;
      } else if (a == "-o") {
        out = value;
      } else {
        const auto n = parse_u32(value);
        if (!n) return usage_error(std::string(a) + ": '" + value + "' is not a 32-bit number");
        (a == "--id" ? identifier : key) = *n;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option '" + std::string(a) + "'");
    } else {
      positional.emplace_back(a);
    }
  }
  if (out.empty()) return usage_error("-o OUT is required");
  if (positional.size() < 2) return usage_error("give the executable and at least one file");

  auto exe = read_file(positional[0]);
  if (!exe) return fail(exe.error().message);
  std::vector<ArchiveFile> files;
  for (std::size_t i = 1; i < positional.size(); ++i) {
    const auto data = read_file(positional[i]);
    if (!data) return fail(data.error().message);
    files.push_back({fs::path(positional[i]).filename().string(), *data});
  }
  auto appended = payload::write_payload(files, directory_name, identifier, key);
  if (!appended) return fail(appended.error().message);

  std::vector<std::uint8_t> result = std::move(exe.value());
  result.insert(result.end(), appended->begin(), appended->end());
  if (auto written = write_file(out, result); !written) return fail(written.error().message);
  return 0;
}

// Reads the payload of the executable at path; prints the error itself.
std::optional<PayloadContents> open_payload(const std::string& path) {
  const auto file = read_file(path);
  if (!file) {
    fail(file.error().message);
    return std::nullopt;
  }
  auto contents = payload::read_payload(*file);
  if (!contents) {
    fail(path + ": " + contents.error().message);
    return std::nullopt;
  }
  return std::move(*contents);
}

constexpr const char kNoKernelRefusal[] =
    "the launcher would stop with \"Not found the kernel library!\"";

// The archive's records as the launcher sees them: in order, the kernel
// library it loads, and which records a later one of the same name (letter
// case aside) replaces.
struct ArchiveRecords {
  std::vector<ArchiveRecord> list;  // at most kMaxRecords
  std::vector<bool> replaced;
  std::size_t kernel = 0;  // list.size() when there is none
};

// The records, or an error when the walk ends at a malformed one.
std::optional<ArchiveRecords> walk_records(const PayloadContents& contents) {
  ArchiveRecords records;
  payload::RecordWalk walk(contents.archive);
  ArchiveRecord record;
  while (walk.next(record)) records.list.push_back(record);
  const std::string at = "record " + std::to_string(records.list.size() + 1) +
                         " (archive offset " + std::to_string(walk.record_offset()) + ")";
  switch (walk.end()) {
    case payload::WalkEnd::kOverrun:
      fail("archive: " + at + " runs past the end of the archive");
      return std::nullopt;
    case payload::WalkEnd::kEmptyName:
      fail("archive: " + at + " has an empty name");
      return std::nullopt;
    case payload::WalkEnd::kTooMany:
      fail("archive: more than " + std::to_string(payload::kMaxRecords) +
           " records; the launcher reads no further");
      return std::nullopt;
    case payload::WalkEnd::kNotYet:
    case payload::WalkEnd::kComplete:
      break;
  }
  const std::size_t n = records.list.size();
  records.replaced.assign(n, false);
  records.kernel = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (payload::is_kernel_name(records.list[i].name)) records.kernel = i;
    for (std::size_t j = i + 1; j < n && !records.replaced[i]; ++j) {
      records.replaced[i] = payload::equal_ignoring_case(records.list[i].name, records.list[j].name);
    }
  }
  return records;
}

int run_list(std::span<char* const> args) {
  if (args.size() != 1) return usage_error("give one executable");
  const auto contents = open_payload(args[0]);
  if (!contents) return 1;
  std::printf("directory: %s%s\n", printable(payload::extraction_directory_name(*contents)).c_str(),
              contents->directory_name.empty() ? " (generated from the identifier)" : "");
  std::printf("identifier: 0x%08X\nkey: 0x%08X\n", contents->identifier, contents->key);
  std::printf("uncompressed size: %u (archive: %zu bytes)\n", contents->uncompressed_size,
              contents->archive.size());
  const auto records = walk_records(*contents);
  if (!records) return 1;
  for (std::size_t i = 0; i < records->list.size(); ++i) {
    const ArchiveRecord& r = records->list[i];
    const char* note = !payload::is_plain_file_name(r.name) ? "  (not a plain file name: skipped)"
                       : records->replaced[i] ? "  (replaced by a later record of the same name)"
                       : i == records->kernel ? "  (kernel library)"
                                              : "";
    std::printf("%10zu  %s%s\n", r.data.size(), printable(r.name).c_str(), note);
  }
  if (records->kernel == records->list.size()) {
    std::printf("no kernel library in the archive: %s\n", kNoKernelRefusal);
  }
  return 0;
}

// Writes what the launcher would write, or nothing when the launcher would
// not get as far as loading the kernel library from it.
int run_extract(std::span<char* const> args) {
  if (args.size() != 2) return usage_error("give the executable and the target directory");
  const auto contents = open_payload(args[0]);
  if (!contents) return 1;
  const auto records = walk_records(*contents);
  if (!records) return 1;
  if (records->list.empty()) return fail(std::string("the archive is empty: ") + kNoKernelRefusal);
  if (records->kernel == records->list.size()) {
    return fail(std::string("no krnln.fne or krnln.fnr in the archive: ") + kNoKernelRefusal);
  }
  const fs::path dir = args[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create " + printable(dir.string()) + ": " + ec.message());
  int rc = 0;
  for (std::size_t i = 0; i < records->list.size(); ++i) {
    const ArchiveRecord& r = records->list[i];
    if (!payload::is_plain_file_name(r.name)) {
      fail("skipped '" + printable(r.name) + "': not a plain file name");
      rc = 1;
    } else if (records->replaced[i]) {
      std::fprintf(stderr, "kvtool payload: '%s' is written by a later record of the same name\n",
                   printable(r.name).c_str());
    } else if (auto written = write_replacing(dir, r.name, r.data); !written) {
      fail(written.error().message);
      rc = 1;
    }
  }
  return rc;
}

constexpr Command kCommands[] = {
    {"payload", "append", "[--dir NAME] [--id N] [--key N] -o OUT EXE FILE...",
     "writes EXE with a payload of the FILEs (named by their base names) appended to OUT", run_append},
    {"payload", "list", "EXE", "shows the payload's directory, identifier, key and records",
     run_list},
    {"payload", "extract", "EXE DIR", "writes the payload's files into DIR (and nowhere else)",
     run_extract},
};

}  // namespace

std::span<const Command> payload_commands() { return kCommands; }

}  // namespace kv::tool
