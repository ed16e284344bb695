// The executable's own headers: the file header, the optional-header fields
// that the container fixes, the data directories and the section table.
// The launcher reads its loaded headers with these to find the section that
// holds the program image; the host tools read whole files with them.
// Nothing here allocates, so the launcher links it as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kv::pe {

inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kOptionalMagicPe32 = 0x010B;
inline constexpr std::uint16_t kSubsystemWindowsGui = 2;

// Section characteristics.
inline constexpr std::uint32_t kSectionCode = 0x00000020;
inline constexpr std::uint32_t kSectionInitializedData = 0x00000040;
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

// A section header's size and where its characteristics word lies in it.
inline constexpr std::uint32_t kSectionHeaderSize = 40;
inline constexpr std::uint32_t kSectionCharacteristicsOffset = 36;

// Data directory indexes.
inline constexpr std::uint32_t kDirectoryImport = 1;
inline constexpr std::uint32_t kDirectoryResource = 2;
inline constexpr std::uint32_t kDirectoryCount = 16;

// The section that holds the program image: named like the data section,
// readable, writable and executable, and this large in memory and in the
// file; the image starts at its first byte and zeros follow it.
inline constexpr std::string_view kImageSectionName = ".data";
inline constexpr std::uint32_t kImageSectionSize = 0xE1000;

struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

struct Headers {
  std::uint32_t nt_offset = 0;  // where "PE\0\0" stands
  std::uint16_t machine = 0;
  std::uint16_t section_count = 0;
  std::uint32_t timestamp = 0;
  std::uint16_t optional_size = 0;
  std::uint16_t characteristics = 0;
  std::uint16_t magic = 0;
  std::uint32_t entry = 0;  // RVA
  std::uint32_t image_base = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint16_t image_major = 0, image_minor = 0;
  std::uint16_t subsystem_major = 0, subsystem_minor = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t size_of_headers = 0;
  std::uint32_t checksum = 0;
  std::uint16_t subsystem = 0;
  std::uint16_t dll_characteristics = 0;
  std::uint32_t directory_count = 0;  // as stored; at most kDirectoryCount are read
  DataDirectory directories[kDirectoryCount] = {};
  std::uint32_t section_table = 0;  // offset of the first section header
};

struct SectionHeader {
  char name[8] = {};  // NUL-padded, not terminated when all 8 are used
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t characteristics = 0;

  std::string_view name_view() const;
};

// Reads the DOS stub's pointer, the file header and the PE32 optional
// header from the start of `bytes` (a file, or the loaded headers).
[[nodiscard]] bool read_headers(std::span<const std::uint8_t> bytes, Headers& headers);

// Section header `index` (0-based) of the table that `headers` describes.
[[nodiscard]] bool read_section(std::span<const std::uint8_t> bytes, const Headers& headers,
                                std::uint16_t index, SectionHeader& section);

bool is_image_section(const SectionHeader& section);

// The image section of the executable whose headers start `bytes`: the one
// section that is_image_section accepts. False when there is none or more
// than one.
[[nodiscard]] bool find_image_section(std::span<const std::uint8_t> bytes, SectionHeader& section);

}  // namespace kv::pe
