// The delivered executable as one file: its headers and sections, imports,
// resources and version block, the program image's section and the
// payload behind the sections; and the build step that makes it from the
// linked container, the program image and the support libraries. Host only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "launcher/host/payload_file.h"
#include "launcher/pe_sections.h"

namespace kv::container {

// Resource types the executable carries.
inline constexpr std::uint32_t kResourceIcon = 3;
inline constexpr std::uint32_t kResourceIconGroup = 14;
inline constexpr std::uint32_t kResourceVersion = 16;
inline constexpr std::uint32_t kResourceManifest = 24;

// The sections of the delivered executable, in file order; the second
// ".data" is the program image's section.
inline constexpr std::string_view kSectionNames[] = {".text", ".rdata", ".data", ".data", ".rsrc"};

// What read_executable takes at most. Entries of the import and resource
// tables may all point at one shared table or name, which would make what
// is read grow with the product of the entries rather than with the file:
// a file that needs more is refused with an error that names the bound.
// The delivered executable holds 8 resources and about 30 imports.
inline constexpr std::size_t kMaxResourceEntries = 4096;     // all directory levels together
inline constexpr std::size_t kMaxImportedFunctions = 16384;  // of all libraries together
inline constexpr std::size_t kMaxNameBytes = 1 << 20;        // library, function and resource names

// The scramble key of the delivered payload; fixed, so that two builds give
// the same bytes.
inline constexpr std::uint32_t kDeliveredKey = 0x4B56A5E1;

struct Import {
  std::string library;
  std::vector<std::string> functions;  // by name; "#N" for an import by ordinal
};

// A resource type or name: a number, or a string (UTF-8) when named.
struct ResourceKey {
  std::uint32_t id = 0;
  std::string name;
  bool named = false;
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  std::uint32_t language = 0;
  std::uint32_t code_page = 0;
  std::uint32_t rva = 0;
  std::span<const std::uint8_t> data;  // within the file given to read_executable
};

struct Executable {
  pe::Headers headers;
  std::vector<pe::SectionHeader> sections;
  std::vector<Import> imports;
  std::vector<Resource> resources;
  std::uint64_t sections_end = 0;            // file offset where the last section's data ends
  std::optional<std::size_t> image_section;  // index into sections
};

// Reads a PE32 executable: every table is bounded by the file; spans point
// into `file`.
Result<Executable> read_executable(std::span<const std::uint8_t> file);

// The image section's stored bytes (the program image and the zeros after it).
std::span<const std::uint8_t> image_section_data(const Executable& exe,
                                                 std::span<const std::uint8_t> file);

struct VersionString {
  std::string key;    // UTF-8
  std::string value;  // UTF-8
};

struct VersionBlock {
  std::uint32_t file_version_ms = 0, file_version_ls = 0;
  std::uint32_t product_version_ms = 0, product_version_ls = 0;
  std::uint32_t flags_mask = 0, flags = 0, file_os = 0, file_type = 0, file_subtype = 0;
  std::string table;  // the string table's key, e.g. "080404B0"
  std::vector<VersionString> strings;
  std::vector<std::uint32_t> translations;  // language in the low, code page in the high word
};

// Reads a version resource: the fixed part, one string table and the
// translations.
Result<VersionBlock> read_version_block(std::span<const std::uint8_t> data);

// One image of an icon group: its size (0 stands for 256), bits per pixel,
// byte count and the number of the icon resource that holds it.
struct IconGroupEntry {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bit_count = 0;
  std::uint32_t size = 0;
  std::uint16_t icon_id = 0;
};

Result<std::vector<IconGroupEntry>> read_icon_group(std::span<const std::uint8_t> data);

// The delivered executable: `container` (the linked launcher, its image
// section empty) with `image` written from the image section's first byte
// and the resource section marked read-only (the linker always marks it
// writable), then the payload of `libraries` (directory name empty, the delivered
// identifier and key) and its trailer appended after the last section;
// last, the checksum of the finished file in the optional header.
// The optional header's checksum of a whole file, as the system's image
// loader and signing tools compute it: the file's 16-bit little-endian
// words summed with end-around carry, the checksum field itself read as
// zero (an odd last byte is a word of its own), plus the file's length.
// `checksum_offset` is where that field lies.
std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset);

// Where the optional header's checksum field lies in a file with these
// headers.
std::size_t checksum_offset(const pe::Headers& headers);

Result<std::vector<std::uint8_t>> build_executable(std::span<const std::uint8_t> container,
                                                   std::span<const std::uint8_t> image,
                                                   std::span<const payload::ArchiveFile> libraries);

}  // namespace kv::container
