// Host-side payload work on whole files: building a payload and its trailer
// from a list of files, and reading one back from an executable's bytes.
// Both go through the same steps as the launcher (launcher/payload.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "launcher/payload.h"

namespace kv::payload {

struct ArchiveFile {
  std::string name;
  std::vector<std::uint8_t> data;
};

// The archive laid out as stored: name NUL, 32-bit size, bytes, per file.
std::vector<std::uint8_t> build_archive(std::span<const ArchiveFile> files);

// One zlib stream of the bytes (no preset dictionary).
std::vector<std::uint8_t> compress_archive(std::span<const std::uint8_t> archive);

struct PayloadParts {
  std::string directory_name;  // empty: the launcher uses "E_N%X" of identifier
  std::uint32_t identifier = kDeliveredIdentifier;
  std::uint32_t key = 0;
  std::uint32_t uncompressed_size = 0;  // S as stored
  std::vector<std::uint8_t> stream;     // the compressed archive
};

// The payload (L bytes) from its parts, taken as they are: a test can give
// any size or stream.
std::vector<std::uint8_t> build_payload(const PayloadParts& parts);

// The 8 trailer bytes for a payload of `length` bytes.
std::vector<std::uint8_t> build_trailer(std::uint32_t length);

// The checked writer: refuses an archive without a kernel library, names
// that are not plain file names and a directory name that is not one.
// Gives payload and trailer, ready to append to an executable.
Result<std::vector<std::uint8_t>> write_payload(std::span<const ArchiveFile> files,
                                                std::string_view directory_name,
                                                std::uint32_t identifier, std::uint32_t key);

struct PayloadContents {
  std::string directory_name;
  std::uint32_t identifier = 0;
  std::uint32_t key = 0;
  std::uint32_t uncompressed_size = 0;
  std::vector<std::uint8_t> archive;  // the N inflated bytes
};

// Reads the payload of an executable's bytes through every check the
// launcher makes; the error names the step that refused.
Result<PayloadContents> read_payload(std::span<const std::uint8_t> file);

// The extraction directory's name: the stored one, or "E_N%X".
std::string extraction_directory_name(const PayloadContents& contents);

}  // namespace kv::payload
