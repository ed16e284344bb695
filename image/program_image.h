// The program image as a plain model: header words, DLL-function table,
// library references, sections in chain order and the identifier-site
// lists. The reader fills it from bytes, the writer lays it out again, the
// loader places it in an address space.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::image {

inline constexpr std::uint32_t kNone = 0xFFFFFFFF;  // "no offset"
inline constexpr std::uint32_t kHeaderFixedSize = 0x58;
inline constexpr std::uint32_t kHeaderPrefixSize = 0x24;
inline constexpr std::uint32_t kSectionHeaderSize = 56;
inline constexpr std::uint32_t kSectionNameSize = 24;
inline constexpr std::uint32_t kFieldSeparator = 0x0D;  // between library reference fields

// Section names and flags.
inline constexpr std::string_view kConstName = "const";
inline constexpr std::string_view kFormName = "form";
inline constexpr std::string_view kHelpName = "help";
inline constexpr std::string_view kCodeName = "code";
inline constexpr std::string_view kVarName = "var";
inline constexpr std::string_view kIdentifierSitesName = "@reloc1";

inline constexpr std::uint32_t kFlagPresent = 0x1;
inline constexpr std::uint32_t kFlagCode = 0x4;
inline constexpr std::uint32_t kFlagVar = 0x2 | 0x10;

// The header words at 0x40..0x54: image offsets of section headers by role.
// The last one names the const section once more.
inline constexpr std::array<std::string_view, 6> kRoleNames = {kConstName, kFormName, kHelpName,
                                                               kCodeName,  kVarName,  kConstName};
inline constexpr std::uint32_t kRoleOffsetsAt = 0x40;

enum class RelocationKind : std::uint8_t {
  kServiceTable = 0,  // offset in the runtime service table
  kConst = 1,         // offset in the const section's data
  kVar = 2,           // offset in the var section's memory
  kCode = 3,          // offset in the code section's data
};
inline constexpr std::uint32_t kRelocationKindCount = 4;

// A relocation entry is site * 8 + kind.
struct Relocation {
  std::uint32_t site = 0;  // byte offset of a 32-bit value in the code section's data
  RelocationKind kind = RelocationKind::kServiceTable;
  std::uint32_t entry() const { return (site << 3) | static_cast<std::uint32_t>(kind); }
  bool operator==(const Relocation&) const = default;
};

// Groups of the identifier-site lists, counted from 1 as in the format.
enum class SiteGroup : std::uint8_t {
  kIdentifier = 1,  // form, control and window unit identifiers
  kDllIndex = 2,    // index of a DLL function, loaded into EAX
  kGroup3 = 3,      // unused by this program
  kUnitType = 4,    // unit types (the type word of a window argument)
};
inline constexpr std::size_t kSiteGroupCount = 4;

struct IdentifierSites {
  // groups[g - 1]: ascending code offsets of 32-bit immediates.
  std::array<std::vector<std::uint32_t>, kSiteGroupCount> groups;
  std::vector<std::uint32_t>& group(SiteGroup g) { return groups[static_cast<std::size_t>(g) - 1]; }
  const std::vector<std::uint32_t>& group(SiteGroup g) const {
    return groups[static_cast<std::size_t>(g) - 1];
  }
  bool operator==(const IdentifierSites&) const = default;
};

// The two support libraries' identifiers: the image names each in its
// library references (standard_libraries) and each library reports its own.
inline constexpr char kKernelIdentifier[] = "d09f2340818511d396f6aaf844c7e325";
inline constexpr char kIextIdentifier[] = "27bb20fdd3e145e4bee3db39ddd6e64c";

struct LibraryReference {
  std::string name;        // file stem, e.g. "krnln"
  std::string identifier;  // 32 lowercase hexadecimal digits
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string description;  // GBK
  bool operator==(const LibraryReference&) const = default;
};

// One entry of the DLL-function table: const offsets of two texts.
struct DllFunction {
  std::uint32_t library_name = 0;
  std::uint32_t function_name = 0;
  bool operator==(const DllFunction&) const = default;
};

struct Section {
  std::string name;
  std::uint32_t flags = kFlagPresent;
  std::uint32_t memory_size = 0;
  bool stored = true;                   // false: no stored bytes, data offset -1 (var)
  std::vector<std::uint8_t> data;       // the stored bytes
  std::vector<Relocation> relocations;  // code section only, ascending sites
  bool operator==(const Section&) const = default;
};

struct ProgramImage {
  std::array<std::uint8_t, kHeaderPrefixSize> prefix{};  // zero bytes, the runtime's
  std::array<std::uint32_t, 4> runtime_words{1, 3, 0, 0x1A3AE};
  std::uint32_t entry = 0;  // code offset of the entry code
  std::vector<DllFunction> dll_functions;
  std::vector<LibraryReference> libraries;
  std::vector<Section> sections;  // in chain order
  // Bytes after the last section's stored data that still belong to the
  // image: the identifier-site lists may run past @reloc1's stored size.
  std::vector<std::uint8_t> tail;

  const Section* find(std::string_view name) const {
    for (const auto& s : sections) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }
  bool operator==(const ProgramImage&) const = default;
};

// Where each part lies, as image offsets; filled by the reader and the writer.
struct SectionPlacement {
  std::uint32_t header_offset = 0;
  std::uint32_t data_offset = kNone;
};
struct ImageLayout {
  std::uint32_t libraries_offset = 0;
  std::uint32_t entry_offset = 0;          // image offset
  std::vector<SectionPlacement> sections;  // parallel to ProgramImage::sections
  std::array<std::uint32_t, kRoleNames.size()> role_offsets{};
  std::uint32_t end = 0;  // one past the image's last byte
};

// The two support libraries this program needs, library numbers 1 and 2.
std::vector<LibraryReference> standard_libraries();

// The identifier-site lists as @reloc1 stores them: everything up to and
// including group 4's count is the section's stored data, group 4's offsets
// follow it (and so land in the image's tail when @reloc1 is last).
struct EncodedSites {
  std::vector<std::uint8_t> stored;
  std::vector<std::uint8_t> overflow;
};
EncodedSites encode_identifier_sites(const IdentifierSites& sites);

}  // namespace kv::image
