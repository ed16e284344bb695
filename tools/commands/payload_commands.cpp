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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/printable.h"
#include "launcher/host/payload_file.h"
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

// A 32-bit number in decimal or with 0x in hexadecimal, nothing else.
std::optional<std::uint32_t> parse_u32(const char* text) {
  if (*text == '\0' || *text == '-' || *text == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

struct AppendArgs {
  std::string directory_name, out, identifier, key;
  std::vector<std::string> inputs;  // the executable, then the files
};

Status run_append(const AppendArgs& args) {
  std::uint32_t identifier = payload::kDeliveredIdentifier, key = kDefaultKey;
  // Both are checked while parsing.
  if (!args.identifier.empty()) identifier = *parse_u32(args.identifier.c_str());
  if (!args.key.empty()) key = *parse_u32(args.key.c_str());

  auto exe = read_file(args.inputs[0]);
  if (!exe) return exe.error();
  std::vector<ArchiveFile> files;
  for (std::size_t i = 1; i < args.inputs.size(); ++i) {
    const auto data = read_file(args.inputs[i]);
    if (!data) return data.error();
    files.push_back({fs::path(args.inputs[i]).filename().string(), *data});
  }
  auto appended = payload::write_payload(files, args.directory_name, identifier, key);
  if (!appended) return appended.error();

  std::vector<std::uint8_t> result = std::move(exe.value());
  result.insert(result.end(), appended->begin(), appended->end());
  return write_file(args.out, result);
}

// The payload of the executable at path.
Result<PayloadContents> open_payload(const std::string& path) {
  const auto file = read_file(path);
  if (!file) return file.error();
  auto contents = payload::read_payload(*file);
  if (!contents) return make_error(contents.error().code, path + ": " + contents.error().message);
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
Result<ArchiveRecords> walk_records(const PayloadContents& contents) {
  ArchiveRecords records;
  payload::RecordWalk walk(contents.archive);
  ArchiveRecord record;
  while (walk.next(record)) records.list.push_back(record);
  const std::string at = "record " + std::to_string(records.list.size() + 1) + " (archive offset " +
                         std::to_string(walk.record_offset()) + ")";
  switch (walk.end()) {
    case payload::WalkEnd::kOverrun:
      return make_error("archive: " + at + " runs past the end of the archive");
    case payload::WalkEnd::kTooMany:
      return make_error("archive: more than " + std::to_string(payload::kMaxRecords) +
                        " records; the launcher reads no further");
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
      records.replaced[i] =
          payload::equal_ignoring_case(records.list[i].name, records.list[j].name);
    }
  }
  return records;
}

Status run_list(const std::string& path) {
  const auto contents = open_payload(path);
  if (!contents) return contents.error();
  std::printf("directory: %s%s\n", printable(payload::extraction_directory_name(*contents)).c_str(),
              contents->directory_name.empty() ? " (generated from the identifier)" : "");
  std::printf("identifier: 0x%08X\nkey: 0x%08X\n", contents->identifier, contents->key);
  std::printf("uncompressed size: %u (archive: %zu bytes)\n", contents->uncompressed_size,
              contents->archive.size());
  const auto records = walk_records(*contents);
  if (!records) return records.error();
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
  return listing_written();
}

// Writes what the launcher would write, or nothing when the launcher would
// not get as far as loading the kernel library from it. Every record that
// is not written is named, one line each.
Status run_extract(const std::string& path, const fs::path& dir) {
  const auto contents = open_payload(path);
  if (!contents) return contents.error();
  const auto records = walk_records(*contents);
  if (!records) return records.error();
  if (records->list.empty()) {
    return make_error(ErrorCode::kRefused,
                      std::string("the archive is empty: ") + kNoKernelRefusal);
  }
  if (records->kernel == records->list.size()) {
    return make_error(ErrorCode::kRefused,
                      std::string("no krnln.fne or krnln.fnr in the archive: ") + kNoKernelRefusal);
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return make_error(ErrorCode::kIo,
                      "cannot create " + printable(dir.string()) + ": " + ec.message());
  std::optional<Error> not_written;
  const auto note = [&](const Error& e) {
    if (!not_written)
      not_written = e;
    else
      not_written->message += "\n" + e.message;
  };
  for (std::size_t i = 0; i < records->list.size(); ++i) {
    const ArchiveRecord& r = records->list[i];
    if (!payload::is_plain_file_name(r.name)) {
      note(make_error(ErrorCode::kRefused,
                      "skipped '" + printable(r.name) + "': not a plain file name"));
    } else if (records->replaced[i]) {
      std::fprintf(stderr, "kvtool payload: '%s' is written by a later record of the same name\n",
                   printable(r.name).c_str());
    } else if (auto written = write_replacing(dir, fs::path(r.name), r.data); !written) {
      note(written.error());
    }
  }
  if (not_written) return *not_written;
  return Ok{};
}

// A 32-bit number for --id and --key.
std::string u32_problem(const std::string& text) {
  return parse_u32(text.c_str()) ? "" : "'" + text + "' is not a 32-bit number";
}
constexpr Check kU32{u32_problem, "N"};

}  // namespace

void add_payload_commands(std::vector<Group>& groups) {
  Group& group =
      groups.emplace_back(Group{"payload", "the support-library payload of an executable", {}});

  auto append = std::make_shared<AppendArgs>();
  group.verbs.push_back(
      {"append",
       "writes EXE with a payload of the FILEs (named by their base names) appended to OUT",
       {{.name = "--dir",
         .help = "the extraction directory's name",
         .value = &append->directory_name},
        {.name = "--id",
         .help = "the payload's identifier (decimal or 0x...)",
         .value = &append->identifier,
         .check = kU32},
        {.name = "--key",
         .help = "the key that scrambles the payload",
         .value = &append->key,
         .check = kU32},
        {.name = "-o", .help = "the executable to write", .value = &append->out, .required = true},
        {.name = "EXE_AND_FILES",
         .help = "the executable, then the files to append",
         .value = &append->inputs,
         .required = true,
         .least = 2,
         .most = kUnbounded}},
       [append] { return run_append(*append); }});

  auto list = std::make_shared<std::string>();
  group.verbs.push_back(
      {"list",
       "shows the payload's directory, identifier, key and records",
       {{.name = "EXE", .help = "the executable", .value = list.get(), .required = true}},
       [list] { return run_list(*list); }});

  auto extract = std::make_shared<std::pair<std::string, std::string>>();
  group.verbs.push_back(
      {"extract",
       "writes the payload's files into DIR (and nowhere else)",
       {{.name = "EXE", .help = "the executable", .value = &extract->first, .required = true},
        {.name = "DIR",
         .help = "the target directory",
         .value = &extract->second,
         .required = true}},
       [extract] { return run_extract(extract->first, extract->second); }});
}

}  // namespace kv::tool
