// Reads the executable's file header, optional header, data directories and
// section table field by field, through the bounded reader.
#include "launcher/pe_sections.h"

#include "base/bytes.h"

namespace kv::pe {
namespace {

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr std::uint32_t kNtPointerOffset = 0x3C;
// Offset of the data directories in a PE32 optional header.
constexpr std::uint32_t kDirectoriesOffset = 96;

}  // namespace

std::string_view SectionHeader::name_view() const {
  std::size_t n = 0;
  while (n < sizeof name && name[n] != '\0') ++n;
  return {name, n};
}

bool read_headers(std::span<const std::uint8_t> bytes, Headers& h) {
  ByteReader r(bytes);
  std::uint16_t dos_magic = 0;
  if (!r.u16(dos_magic) || dos_magic != kDosMagic) return false;
  std::uint32_t signature = 0;
  if (!r.seek(kNtPointerOffset) || !r.u32(h.nt_offset) || !r.seek(h.nt_offset) ||
      !r.u32(signature) || signature != kPeSignature) {
    return false;
  }
  std::uint32_t symbols = 0, symbol_count = 0;
  if (!r.u16(h.machine) || !r.u16(h.section_count) || !r.u32(h.timestamp) || !r.u32(symbols) ||
      !r.u32(symbol_count) || !r.u16(h.optional_size) || !r.u16(h.characteristics)) {
    return false;
  }
  ByteReader opt;
  if (!r.sub(h.optional_size, opt)) return false;
  h.section_table = static_cast<std::uint32_t>(r.offset());

  std::uint8_t linker_major = 0, linker_minor = 0;
  std::uint32_t code_size = 0, data_size = 0, bss_size = 0, code_base = 0, data_base = 0;
  std::uint16_t os_major = 0, os_minor = 0;
  std::uint32_t win32_version = 0;
  if (!opt.u16(h.magic) || h.magic != kOptionalMagicPe32 || !opt.u8(linker_major) ||
      !opt.u8(linker_minor) || !opt.u32(code_size) || !opt.u32(data_size) || !opt.u32(bss_size) ||
      !opt.u32(h.entry) || !opt.u32(code_base) || !opt.u32(data_base) || !opt.u32(h.image_base) ||
      !opt.u32(h.section_alignment) || !opt.u32(h.file_alignment) || !opt.u16(os_major) ||
      !opt.u16(os_minor) || !opt.u16(h.image_major) || !opt.u16(h.image_minor) ||
      !opt.u16(h.subsystem_major) || !opt.u16(h.subsystem_minor) || !opt.u32(win32_version) ||
      !opt.u32(h.size_of_image) || !opt.u32(h.size_of_headers) || !opt.u32(h.checksum) ||
      !opt.u16(h.subsystem) || !opt.u16(h.dll_characteristics)) {
    return false;
  }
  if (!opt.seek(kDirectoriesOffset - 4) || !opt.u32(h.directory_count)) return false;
  for (std::uint32_t i = 0; i < h.directory_count && i < kDirectoryCount; ++i) {
    if (!opt.u32(h.directories[i].rva) || !opt.u32(h.directories[i].size)) return false;
  }
  return true;
}

bool read_section(std::span<const std::uint8_t> bytes, const Headers& h, std::uint16_t index,
                  SectionHeader& s) {
  if (index >= h.section_count) return false;
  ByteReader r(bytes);
  std::span<const std::uint8_t> name;
  if (!r.seek(h.section_table) || !r.skip(std::size_t{index} * kSectionHeaderSize) ||
      !r.bytes(sizeof s.name, name)) {
    return false;
  }
  for (std::size_t i = 0; i < sizeof s.name; ++i) s.name[i] = static_cast<char>(name[i]);
  return r.u32(s.virtual_size) && r.u32(s.virtual_address) && r.u32(s.raw_size) &&
         r.u32(s.raw_offset) && r.skip(12) && r.u32(s.characteristics);
}

bool is_image_section(const SectionHeader& s) {
  constexpr std::uint32_t kAccess = kSectionRead | kSectionWrite | kSectionExecute;
  return s.name_view() == kImageSectionName && (s.characteristics & kAccess) == kAccess;
}

bool find_image_section(std::span<const std::uint8_t> bytes, SectionHeader& section) {
  Headers h;
  if (!read_headers(bytes, h)) return false;
  bool found = false;
  for (std::uint16_t i = 0; i < h.section_count; ++i) {
    SectionHeader s;
    if (!read_section(bytes, h, i, s)) return false;
    if (!is_image_section(s)) continue;
    if (found) return false;
    section = s;
    found = true;
  }
  return found;
}

}  // namespace kv::pe
