// Builds executables with payloads for the launcher tests, one field
// changed at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/host/payload_file.h"

namespace kv::launcher::testing {

// A library as the fake system loads it: "LIB", a tag, and the export
// name when it has one.
inline std::vector<std::uint8_t> library(const std::string& tag, bool with_export = true) {
  const std::string text = "LIB" + tag + (with_export ? "|GetNewSock" : "");
  return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

struct TestPayload {
  std::vector<payload::ArchiveFile> files = {{"krnln.fne", library("kernel")},
                                             {"iext.fne", bytes_of("extended interface")}};
  std::string directory_name;
  std::uint32_t identifier = payload::kDeliveredIdentifier;
  std::uint32_t key = 0xA1B2C3D4;
  std::optional<std::vector<std::uint8_t>> archive;  // raw archive instead of files
  std::optional<std::uint32_t> stated_size;          // S as stored instead of the archive's length
  std::function<void(std::vector<std::uint8_t>&)> change_stream;
  std::size_t exe_size = 1024;  // bytes in front of the payload

  std::vector<std::uint8_t> archive_bytes() const {
    return archive ? *archive : payload::build_archive(files);
  }
  std::vector<std::uint8_t> payload_bytes() const {
    const auto plain = archive_bytes();
    payload::PayloadParts parts;
    parts.directory_name = directory_name;
    parts.identifier = identifier;
    parts.key = key;
    parts.uncompressed_size = stated_size.value_or(static_cast<std::uint32_t>(plain.size()));
    parts.stream = payload::compress_archive(plain);
    if (change_stream) change_stream(parts.stream);
    return payload::build_payload(parts);
  }
  std::vector<std::uint8_t> file_bytes() const {
    std::vector<std::uint8_t> out(exe_size, 0x90);
    if (exe_size >= 2) out[0] = 'M', out[1] = 'Z';
    const auto p = payload_bytes();
    out.insert(out.end(), p.begin(), p.end());
    const auto t = payload::build_trailer(static_cast<std::uint32_t>(p.size()));
    out.insert(out.end(), t.begin(), t.end());
    return out;
  }
};

}  // namespace kv::launcher::testing
