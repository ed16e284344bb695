// kvtool's payload commands: append a support-library payload to an
// executable, list one, extract one into a directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Writes a new file only inside `dir`: the name is a plain file name and an
// existing link of that name is refused, not followed.
bool write_inside(const fs::path& dir, const std::string& name, std::span<const std::uint8_t> data,
                  std::string& error) {
  const std::string path = (dir / name).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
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

// The records, or an error when one runs past the end of the archive.
std::optional<std::vector<ArchiveRecord>> walk_records(const PayloadContents& contents) {
  std::vector<ArchiveRecord> records;
  payload::RecordWalk walk(contents.archive);
  ArchiveRecord record;
  while (walk.next(record)) records.push_back(record);
  if (walk.malformed()) {
    fail("archive: a record runs past the end of the archive (after " +
         std::to_string(records.size()) + " records)");
    return std::nullopt;
  }
  return records;
}

int run_list(std::span<char* const> args) {
  if (args.size() != 1) return usage_error("give one executable");
  const auto contents = open_payload(args[0]);
  if (!contents) return 1;
  std::printf("directory: %s%s\n", payload::extraction_directory_name(*contents).c_str(),
              contents->directory_name.empty() ? " (generated from the identifier)" : "");
  std::printf("identifier: 0x%08X\nkey: 0x%08X\n", contents->identifier, contents->key);
  std::printf("uncompressed size: %u (archive: %zu bytes)\n", contents->uncompressed_size,
              contents->archive.size());
  const auto records = walk_records(*contents);
  if (!records) return 1;
  std::size_t kernel = records->size();
  for (std::size_t i = 0; i < records->size(); ++i) {
    if (payload::is_kernel_name((*records)[i].name)) kernel = i;
  }
  for (std::size_t i = 0; i < records->size(); ++i) {
    const ArchiveRecord& r = (*records)[i];
    const char* note = !payload::is_plain_file_name(r.name) ? "  (not a plain file name: skipped)"
                       : i == kernel                         ? "  (kernel library)"
                                                             : "";
    std::printf("%10zu  %.*s%s\n", r.data.size(), int(r.name.size()), r.name.data(), note);
  }
  if (kernel == records->size()) std::printf("no kernel library in the archive\n");
  return 0;
}

int run_extract(std::span<char* const> args) {
  if (args.size() != 2) return usage_error("give the executable and the target directory");
  const auto contents = open_payload(args[0]);
  if (!contents) return 1;
  const auto records = walk_records(*contents);
  if (!records) return 1;
  const fs::path dir = args[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
  int rc = 0;
  for (const ArchiveRecord& r : *records) {
    const std::string name(r.name);
    if (!payload::is_plain_file_name(name)) {
      std::fprintf(stderr, "kvtool payload: skipped '%s': not a plain file name\n", name.c_str());
      rc = 1;
      continue;
    }
    std::string error;
    if (!write_inside(dir, name, r.data, error)) {
      fail(error);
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
