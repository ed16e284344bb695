// Building and reading whole payloads on the host.
#include "launcher/host/payload_file.h"

#include <zlib.h>

#include <limits>

#include "base/bytes.h"
#include "base/printable.h"

namespace kv::payload {

std::vector<std::uint8_t> build_archive(std::span<const ArchiveFile> files) {
  ByteWriter writer;
  for (const ArchiveFile& file : files) {
    writer.cstring(file.name);
    writer.u32(static_cast<std::uint32_t>(file.data.size()));
    writer.bytes(file.data);
  }
  return writer.take();
}

std::vector<std::uint8_t> compress_archive(std::span<const std::uint8_t> archive) {
  uLongf length = compressBound(static_cast<uLong>(archive.size()));
  std::vector<std::uint8_t> stream(length);
  const int rc = compress2(stream.data(), &length, archive.data(),
                           static_cast<uLong>(archive.size()), Z_BEST_COMPRESSION);
  // With a buffer of compressBound bytes, compress2 can only run out of memory.
  if (rc != Z_OK) return {};
  stream.resize(length);
  return stream;
}

std::vector<std::uint8_t> build_payload(const PayloadParts& parts) {
  ByteWriter writer;
  writer.u32(kTrailerMagic);
  writer.u32(parts.identifier);
  writer.u32(parts.key);
  writer.cstring(parts.directory_name);
  writer.u32(kArchiveMagic);
  writer.u32(parts.uncompressed_size);
  writer.bytes(parts.stream);
  std::vector<std::uint8_t> payload = writer.take();
  scramble(scrambled_region(payload), parts.key);
  return payload;
}

std::vector<std::uint8_t> build_trailer(std::uint32_t length) {
  ByteWriter writer;
  writer.u32(length);
  writer.u32(kTrailerMagic);
  return writer.take();
}

Result<std::vector<std::uint8_t>> write_payload(std::span<const ArchiveFile> files,
                                                std::string_view directory_name,
                                                std::uint32_t identifier, std::uint32_t key) {
  if (!directory_name.empty() && !is_plain_file_name(directory_name)) {
    return make_error(ErrorCode::kRefused, "directory name '" + printable(directory_name) +
                                               "' is not a plain file name");
  }
  bool has_kernel = false;
  for (const ArchiveFile& file : files) {
    if (!is_plain_file_name(file.name)) {
      return make_error(ErrorCode::kRefused,
                        "record name '" + printable(file.name) + "' is not a plain file name");
    }
    has_kernel = has_kernel || is_kernel_name(file.name);
  }
  if (!has_kernel) {
    return make_error(ErrorCode::kRefused, "the archive holds no krnln.fne or krnln.fnr");
  }

  const std::vector<std::uint8_t> archive = build_archive(files);
  constexpr auto kMaxSigned = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (archive.size() > kMaxSigned)
    return make_error(ErrorCode::kRefused, "the archive exceeds 2 GiB");
  PayloadParts parts;
  parts.directory_name = std::string(directory_name);
  parts.identifier = identifier;
  parts.key = key;
  parts.uncompressed_size = static_cast<std::uint32_t>(archive.size());
  parts.stream = compress_archive(archive);
  if (parts.stream.empty()) return make_error(ErrorCode::kInternal, "compression failed");
  std::vector<std::uint8_t> out = build_payload(parts);
  if (out.size() > kMaxSigned - kTrailerSize)
    return make_error(ErrorCode::kRefused, "the payload exceeds 2 GiB");
  const std::vector<std::uint8_t> trailer = build_trailer(static_cast<std::uint32_t>(out.size()));
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

Result<PayloadContents> read_payload(std::span<const std::uint8_t> file) {
  if (file.size() < kTrailerSize || file.size() - kTrailerSize > 0xFFFFFFFFu) {
    return make_error("trailer: the file is shorter than 8 bytes or larger than 4 GiB");
  }
  const auto trailer_position = static_cast<std::uint32_t>(file.size() - kTrailerSize);
  std::uint32_t length = 0;
  if (!check_trailer(trailer_position, file.subspan(trailer_position).first<kTrailerSize>(),
                     length)) {
    return make_error("trailer: no valid payload trailer at the end of the file");
  }
  std::vector<std::uint8_t> payload(file.begin() + (trailer_position - length),
                                    file.begin() + trailer_position);
  if (!check_payload(payload)) return make_error("payload: the first word is not the magic");
  PayloadHeader header;
  if (!read_header(payload, header)) return make_error("payload: identifier or key missing");
  scramble(scrambled_region(payload), header.key);

  ByteReader reader(payload);
  std::string_view name;
  if (!reader.seek(kRegionOffset) || !read_name(reader, name)) {
    return make_error("payload: the directory name has no terminating NUL");
  }
  if (!name.empty() && !is_plain_file_name(name)) {
    return make_error(ErrorCode::kRefused, "payload: the directory name '" + printable(name) +
                                               "' is not a plain file name");
  }
  PayloadContents contents;
  contents.directory_name = std::string(name);
  contents.identifier = header.identifier;
  contents.key = header.key;
  // Checked before the archive buffer is taken.
  switch (check_archive_header(reader, contents.uncompressed_size, kHostToolBound)) {
    case ArchiveHeader::kValid:
      break;
    case ArchiveHeader::kMissing:
      return make_error("payload: the archive magic or the uncompressed size lies past the end");
    case ArchiveHeader::kWrongMagic:
      return make_error("payload: the archive magic is wrong");
    case ArchiveHeader::kSizeNotPositive:
      return make_error("payload: the uncompressed size is not positive");
    case ArchiveHeader::kSizeBeyondStream:
      return make_error("payload: the uncompressed size exceeds what " +
                        std::to_string(payload.size() - reader.offset()) +
                        " compressed bytes can inflate to");
    case ArchiveHeader::kSizeBeyondBound:
      return make_error(ErrorCode::kRefused,
                        "payload: the uncompressed size " +
                            std::to_string(contents.uncompressed_size) + " exceeds the " +
                            std::to_string(kHostToolBound.max_size) + "-byte limit of this tool");
  }
  contents.archive.resize(contents.uncompressed_size);
  std::size_t produced = 0;
  if (!inflate_archive(std::span(payload).subspan(reader.offset()), contents.archive, produced)) {
    return make_error("payload: the compressed archive does not inflate into " +
                      std::to_string(contents.uncompressed_size) + " bytes");
  }
  contents.archive.resize(produced);
  return contents;
}

std::string extraction_directory_name(const PayloadContents& contents) {
  if (!contents.directory_name.empty()) return contents.directory_name;
  return std::string(generated_directory_name(contents.identifier).view());
}

}  // namespace kv::payload
