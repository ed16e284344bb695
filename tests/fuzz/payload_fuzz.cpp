// Fuzz target: an executable's bytes through the host payload reader (the
// launcher's checks, unscrambling, inflation) and the record walk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "launcher/host/payload_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto contents = kv::payload::read_payload(std::span(data, size));
  if (!contents) return 0;
  (void)kv::payload::extraction_directory_name(*contents);
  // The archive can never be larger than the size it was stated to have.
  if (contents->archive.size() > contents->uncompressed_size) __builtin_trap();
  kv::payload::RecordWalk walk(contents->archive);
  kv::payload::ArchiveRecord record;
  std::size_t records = 0;
  while (walk.next(record)) {
    ++records;
    (void)kv::payload::is_plain_file_name(record.name);
    (void)kv::payload::is_kernel_name(record.name);
  }
  if (records > kv::payload::kMaxRecords) __builtin_trap();
  return 0;
}
