// The support-library payload: the block appended to the executable, found
// through the 8-byte trailer at the end of the file.
//
//   file:    ... | payload (L bytes) | L | 0x829AB7A5
//   payload: 0x829AB7A5 | identifier | key | scrambled region
//   region:  directory name NUL | 0x033E0F0D | S | zlib stream
//   archive: records back to back: name NUL | D | D bytes
//
// The reading steps below are portable and use no runtime support beyond
// the language itself, so the launcher executable links them as they are.
// The writer and the whole-file reader (payload_file.h) are host-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"

namespace kv::payload {

inline constexpr std::uint32_t kTrailerMagic = 0x829AB7A5;
inline constexpr std::uint32_t kArchiveMagic = 0x033E0F0D;
inline constexpr std::uint32_t kTrailerSize = 8;
// The trailer must lie at file offset 1000 or later.
inline constexpr std::uint32_t kMinTrailerPosition = 1000;
// Offset of the scrambled region (and of the directory name) in the payload.
inline constexpr std::uint32_t kRegionOffset = 12;
// The identifier the delivered executable's payload carries.
inline constexpr std::uint32_t kDeliveredIdentifier = 0x00060005;
inline constexpr std::string_view kKernelNames[] = {"krnln.fnr", "krnln.fne"};
// Deflate cannot produce more than 1032 bytes per stored byte: a stated
// size beyond that for the stream at hand is a lie about the archive.
inline constexpr std::uint64_t kMaxInflationRatio = 1032;

// What a reader accepts as the stated uncompressed size, before it takes
// the memory. The launcher takes the size as it stands (the payload is part
// of its own file; a size the heap cannot give is a lack of memory); the
// host tools, which read any file they are given, bound it.
struct OutputBound {
  std::uint32_t max_size;    // the largest archive buffer
  bool within_stream_ratio;  // and no more than kMaxInflationRatio per stream byte
};
inline constexpr OutputBound kUnbounded{0xFFFFFFFFu, false};
inline constexpr OutputBound kHostToolBound{64u << 20, true};
// The archive carries the runtime's handful of files. A walk ends after
// this many records, so that no work or memory grows with a count that
// the file chooses.
inline constexpr std::size_t kMaxRecords = 1024;

// Trailer check: the trailer position is the file size - 8. Gives the
// payload length L when the trailer describes a payload that starts at
// file offset 1 or later.
[[nodiscard]] bool check_trailer(std::uint32_t trailer_position,
                                 std::span<const std::uint8_t, kTrailerSize> trailer,
                                 std::uint32_t& length);

// Payload check: the payload's first word is the trailer magic.
[[nodiscard]] bool check_payload(std::span<const std::uint8_t> payload);

// The identifier and the scramble key, stored in the clear at offsets 4, 8.
struct PayloadHeader {
  std::uint32_t identifier = 0;
  std::uint32_t key = 0;
};
[[nodiscard]] bool read_header(std::span<const std::uint8_t> payload, PayloadHeader& header);

// Scrambling and unscrambling are the same XOR: region byte i with key byte
// (i + 1) mod 4, key byte k being bits 8k..8k+7 of the key.
void scramble(std::span<std::uint8_t> region, std::uint32_t key);

// The payload from offset 12 on (empty when the payload is shorter).
std::span<std::uint8_t> scrambled_region(std::span<std::uint8_t> payload);

// A NUL-terminated name at the reader's cursor; the NUL must lie within the
// reader. The view excludes the NUL (which follows it in memory); the
// cursor moves past the NUL.
[[nodiscard]] bool read_name(ByteReader& reader, std::string_view& name);

// Uppercase hexadecimal without leading zeros into out (room for 8
// digits); gives the number of digits.
std::size_t format_hex(std::uint32_t value, char* out);

// The extraction directory's name made from the payload identifier when
// the payload stores none: "E_N" and the identifier in uppercase
// hexadecimal without leading zeros.
struct GeneratedName {
  char text[12] = {};  // NUL-terminated
  std::size_t length = 0;
  std::string_view view() const { return {text, length}; }
};
GeneratedName generated_directory_name(std::uint32_t identifier);

// The archive magic and the uncompressed size S after the directory name.
// S must be positive as a signed number and within the bound: no more than
// its largest size and, where it says so, than the rest of the payload (the
// compressed stream) can inflate to.
enum class ArchiveHeader {
  kValid,
  kMissing,
  kWrongMagic,
  kSizeNotPositive,
  kSizeBeyondStream,
  kSizeBeyondBound,
};
[[nodiscard]] ArchiveHeader check_archive_header(ByteReader& reader,
                                                 std::uint32_t& uncompressed_size,
                                                 OutputBound bound);
[[nodiscard]] inline bool read_archive_header(ByteReader& reader, std::uint32_t& uncompressed_size,
                                              OutputBound bound) {
  return check_archive_header(reader, uncompressed_size, bound) == ArchiveHeader::kValid;
}

// zlib's uncompress of the whole stream into out; produced is N.
[[nodiscard]] bool inflate_archive(std::span<const std::uint8_t> stream,
                                   std::span<std::uint8_t> out, std::size_t& produced);

// One archive record; name excludes its NUL, data is the file's bytes.
struct ArchiveRecord {
  std::string_view name;
  std::span<const std::uint8_t> data;
};

// Why a record walk ended.
enum class WalkEnd {
  kNotYet,
  kComplete,  // the last record ended exactly at N
  kOverrun,   // a record's name, size or data would run past N
  kTooMany,   // a record beyond kMaxRecords
};

// The walk over the records of an inflated archive of N bytes. next() gives
// records in order and false at the end; a malformed record (see WalkEnd)
// ends the walk with malformed() set, and is not given. Records without a
// name are given too; every record counts toward kMaxRecords.
class RecordWalk {
 public:
  explicit RecordWalk(std::span<const std::uint8_t> archive) : reader_(archive) {}
  [[nodiscard]] bool next(ArchiveRecord& record);
  bool malformed() const { return end_ != WalkEnd::kNotYet && end_ != WalkEnd::kComplete; }
  WalkEnd end() const { return end_; }
  std::size_t records_given() const { return given_; }
  // Where the record last asked for begins in the archive.
  std::size_t record_offset() const { return record_offset_; }

 private:
  ByteReader reader_;
  WalkEnd end_ = WalkEnd::kNotYet;
  std::size_t given_ = 0;
  std::size_t record_offset_ = 0;
};

// ASCII letter case is ignored; other bytes compare as they are.
bool equal_ignoring_case(std::string_view a, std::string_view b);
bool is_kernel_name(std::string_view name);
// A support library: a name ending in ".fnr" or ".fne", in any letter case
// (the kernel's among them). The runtime loads these from the extraction
// directory.
bool is_library_name(std::string_view name);

// A name that can only denote a file directly inside the extraction
// directory: one component, no separators, drive colons or control
// characters, not "." or "..", no trailing dot or space, no device name.
bool is_plain_file_name(std::string_view name);

}  // namespace kv::payload
