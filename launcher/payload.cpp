// Reading the support-library payload, step by step. Every field is read
// through the bounded ByteReader; nothing here allocates.
#include "launcher/payload.h"

#include <zlib.h>

#include <cstring>

namespace kv::payload {

bool check_trailer(std::uint32_t trailer_position,
                   std::span<const std::uint8_t, kTrailerSize> trailer, std::uint32_t& length) {
  if (trailer_position < kMinTrailerPosition) return false;
  ByteReader reader(trailer);
  std::int32_t stated = 0;
  std::uint32_t magic = 0;
  if (!reader.i32(stated) || !reader.u32(magic) || magic != kTrailerMagic) return false;
  // Signed on both sides: a trailer position above 2 GiB compares negative
  // and then admits no length at all.
  if (stated < 4 || stated >= static_cast<std::int32_t>(trailer_position)) return false;
  length = static_cast<std::uint32_t>(stated);
  return true;
}

bool check_payload(std::span<const std::uint8_t> payload) {
  ByteReader reader(payload);
  std::uint32_t magic = 0;
  return reader.u32(magic) && magic == kTrailerMagic;
}

bool read_header(std::span<const std::uint8_t> payload, PayloadHeader& header) {
  ByteReader reader(payload);
  return reader.skip(4) && reader.u32(header.identifier) && reader.u32(header.key);
}

void scramble(std::span<std::uint8_t> region, std::uint32_t key) {
  // Region byte i takes key byte (i + 1) mod 4, so every aligned group of
  // four takes key bytes 1, 2, 3, 0: one word-wise XOR, then the tail.
  std::uint8_t order[4];
  for (std::size_t j = 0; j < 4; ++j)
    order[j] = static_cast<std::uint8_t>(key >> (8 * ((j + 1) % 4)));
  std::uint32_t mask;
  std::memcpy(&mask, order, 4);
  std::size_t i = 0;
  for (; region.size() - i >= 4; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, region.data() + i, 4);
    word ^= mask;
    std::memcpy(region.data() + i, &word, 4);
  }
  for (; i < region.size(); ++i) region[i] ^= order[i % 4];
}

std::span<std::uint8_t> scrambled_region(std::span<std::uint8_t> payload) {
  if (payload.size() <= kRegionOffset) return {};
  return payload.subspan(kRegionOffset);
}

bool read_name(ByteReader& reader, std::string_view& name) {
  const std::size_t start = reader.offset();
  std::uint8_t byte = 1;
  while (byte != 0) {
    if (!reader.u8(byte)) return false;
  }
  name = std::string_view(reinterpret_cast<const char*>(reader.data().data() + start),
                          reader.offset() - start - 1);
  return true;
}

std::size_t format_hex(std::uint32_t value, char* out) {
  int shift = 28;
  while (shift > 0 && (value >> shift) == 0) shift -= 4;
  std::size_t n = 0;
  for (; shift >= 0; shift -= 4) out[n++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
  return n;
}

GeneratedName generated_directory_name(std::uint32_t identifier) {
  GeneratedName name;
  for (char c : std::string_view("E_N")) name.text[name.length++] = c;
  name.length += format_hex(identifier, name.text + name.length);
  name.text[name.length] = 0;
  return name;
}

ArchiveHeader check_archive_header(ByteReader& reader, std::uint32_t& uncompressed_size,
                                   OutputBound bound) {
  std::uint32_t magic = 0;
  std::int32_t size = 0;
  if (!reader.u32(magic) || !reader.i32(size)) return ArchiveHeader::kMissing;
  if (magic != kArchiveMagic) return ArchiveHeader::kWrongMagic;
  if (size <= 0) return ArchiveHeader::kSizeNotPositive;
  // Given also with a refusal, for its message.
  uncompressed_size = static_cast<std::uint32_t>(size);
  // The stream is the rest of the payload.
  if (bound.within_stream_ratio &&
      static_cast<std::uint64_t>(size) > kMaxInflationRatio * reader.remaining()) {
    return ArchiveHeader::kSizeBeyondStream;
  }
  if (uncompressed_size > bound.max_size) return ArchiveHeader::kSizeBeyondBound;
  return ArchiveHeader::kValid;
}

bool inflate_archive(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out,
                     std::size_t& produced) {
  // uLong is 32 bits on the Windows target: sizes stay below 2 GiB there
  // because L and S are positive signed 32-bit values.
  uLongf out_len = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &out_len, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
    return false;
  }
  produced = out_len;
  return true;
}

bool RecordWalk::next(ArchiveRecord& record) {
  if (end_ != WalkEnd::kNotYet) return false;
  record_offset_ = reader_.offset();
  if (reader_.at_end()) {
    end_ = WalkEnd::kComplete;
    return false;
  }
  if (given_ == kMaxRecords) {
    end_ = WalkEnd::kTooMany;
    return false;
  }
  std::string_view name;
  std::uint32_t size = 0;
  std::span<const std::uint8_t> data;
  if (!read_name(reader_, name) || !reader_.u32(size) || !reader_.bytes(size, data)) {
    end_ = WalkEnd::kOverrun;
    return false;
  }
  ++given_;
  record = ArchiveRecord{name, data};
  return true;
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names the system reserves for devices, in any letter case, whatever the
// extension: "con.txt" opens the console.
constexpr std::string_view kDeviceNames[] = {
    "con",  "prn",  "aux",  "nul",  "com0", "com1", "com2",   "com3",   "com4",
    "com5", "com6", "com7", "com8", "com9", "lpt0", "lpt1",   "lpt2",   "lpt3",
    "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9", "conin$", "conout$"};

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_kernel_name(std::string_view name) {
  for (std::string_view kernel : kKernelNames) {
    if (equal_ignoring_case(name, kernel)) return true;
  }
  return false;
}

bool is_library_name(std::string_view name) {
  constexpr std::size_t kExtension = 4;
  if (name.size() < kExtension) return false;
  // Not substr: the launcher links no C++ runtime to throw from.
  const std::string_view extension(name.data() + name.size() - kExtension, kExtension);
  return equal_ignoring_case(extension, ".fnr") || equal_ignoring_case(extension, ".fne");
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '/' || c == ':') return false;
    // Characters no Windows file name holds: such a record could not be
    // written, so it is skipped like any other name that is not plain.
    if (c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"') return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // The device check looks at the part before the first dot, without the
  // spaces the system drops there ("nul .txt" is the device too).
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : kDeviceNames) {
    if (equal_ignoring_case(stem, device)) return false;
  }
  return true;
}

}  // namespace kv::payload
