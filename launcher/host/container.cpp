// Reading the delivered executable as one file: headers and sections,
// imports, the resource tree, the version block and icon groups; and the
// build step that writes the program image and appends the payload. Every
// table is read through bounded views of the file, and what the tables may
// make the reader produce is bounded too (see container.h's limits).
#include "launcher/host/container.h"

#include <algorithm>
#include <cstdarg>
#include <set>

#include "base/bytes.h"
#include "base/error_format.h"

namespace kv::container {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kOrdinalFlag = 0x80000000;
constexpr std::uint32_t kResourceSubdirectory = 0x80000000;
constexpr std::uint32_t kResourceNamed = 0x80000000;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedFileInfoSize = 52;

// Every error of the container reader and builder is made here, through the
// one printf-style maker (the compiler checks the arguments).
KV_PRINTF_FORMAT(1, 2) Error container_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Error e = vformat_error(ErrorCode::kInvalidData, {}, format, args);
  va_end(args);
  return e;
}

// What the names read so far amount to, against kMaxNameBytes: a name may
// be shared by any number of entries, and each copy counts.
class NameBudget {
 public:
  [[nodiscard]] bool take(std::size_t bytes) {
    exceeded_ = bytes > kMaxNameBytes - used_;
    if (!exceeded_) used_ += bytes;
    return !exceeded_;
  }
  bool exceeded() const { return exceeded_; }
  Error error() const {
    return container_error("names: more than %zu bytes of library, function and resource names",
                           kMaxNameBytes);
  }

 private:
  std::size_t used_ = 0;
  bool exceeded_ = false;
};

// A NUL-terminated name at the start of `bytes`, taken from the budget;
// false when it is not ended within them or exceeds the budget.
bool read_budgeted_name(Bytes bytes, NameBudget& budget, std::string& out) {
  ByteReader r(bytes);
  return r.cstring(out) && budget.take(out.size() + 1);
}

// The file bytes that an RVA range lies in, within one section's stored data.
bool at_rva(const Executable& exe, Bytes file, std::uint32_t rva, std::uint32_t size, Bytes& out) {
  for (const auto& s : exe.sections) {
    const std::uint64_t start = s.virtual_address, stored = s.raw_size;
    if (rva < start || rva - start >= stored) continue;
    const std::uint64_t offset = std::uint64_t{s.raw_offset} + (rva - start);
    if (stored - (rva - start) < size || offset > file.size() || file.size() - offset < size) {
      return false;
    }
    out = file.subspan(static_cast<std::size_t>(offset), size);
    return true;
  }
  return false;
}

// The bytes from an RVA to the end of its section's stored data.
bool from_rva(const Executable& exe, Bytes file, std::uint32_t rva, Bytes& out) {
  for (const auto& s : exe.sections) {
    if (rva < s.virtual_address || rva - s.virtual_address >= s.raw_size) continue;
    return at_rva(exe, file, rva, s.raw_size - (rva - s.virtual_address), out);
  }
  return false;
}

void append_utf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `count` UTF-16 units (or up to a NUL when count is absent) as UTF-8; an
// unpaired surrogate becomes U+FFFD.
bool read_utf16(ByteReader& r, std::optional<std::size_t> count, std::string& out) {
  out.clear();
  for (std::size_t i = 0; !count || i < *count; ++i) {
    std::uint16_t unit = 0;
    if (!r.u16(unit)) return false;
    if (!count && unit == 0) return true;
    std::uint32_t c = unit;
    if (unit >= 0xD800 && unit < 0xDC00 && (!count || i + 1 < *count)) {
      ByteReader peek = r;
      std::uint16_t low = 0;
      if (peek.u16(low) && low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((std::uint32_t{unit} - 0xD800) << 10) + (low - 0xDC00u);
        r = peek;
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (unit >= 0xD800 && unit < 0xE000) {
      c = 0xFFFD;
    }
    append_utf8(c, out);
  }
  return true;
}

Status read_imports(Executable& exe, Bytes file, NameBudget& names) {
  const auto& dir = exe.headers.directories[pe::kDirectoryImport];
  if (dir.rva == 0) return Ok{};
  Bytes table;
  if (!from_rva(exe, file, dir.rva, table)) {
    return container_error("import directory at RVA 0x%X lies outside the sections", dir.rva);
  }
  ByteReader r(table);
  std::size_t functions = 0;
  for (;;) {
    std::uint32_t lookup = 0, stamp = 0, forwarder = 0, name_rva = 0, address_table = 0;
    if (!r.u32(lookup) || !r.u32(stamp) || !r.u32(forwarder) || !r.u32(name_rva) ||
        !r.u32(address_table)) {
      return container_error("import directory: no terminating entry after %zu libraries",
                             exe.imports.size());
    }
    if (lookup == 0 && name_rva == 0 && address_table == 0) break;
    Import import;
    Bytes name;
    if (!from_rva(exe, file, name_rva, name)) name = {};
    if (!read_budgeted_name(name, names, import.library)) {
      if (names.exceeded()) return names.error();
      return container_error("import %zu: library name outside the sections", exe.imports.size());
    }
    Bytes thunks;
    if (!from_rva(exe, file, lookup != 0 ? lookup : address_table, thunks)) {
      return container_error("import %s: lookup table outside the sections",
                             import.library.c_str());
    }
    ByteReader t(thunks);
    for (;;) {
      std::uint32_t thunk = 0;
      if (!t.u32(thunk)) {
        return container_error("import %s: lookup table not ended", import.library.c_str());
      }
      if (thunk == 0) break;
      // Several libraries may share one lookup table: the count is over all.
      if (++functions > kMaxImportedFunctions) {
        return container_error("imports: more than %zu functions", kMaxImportedFunctions);
      }
      if (thunk & kOrdinalFlag) {
        import.functions.push_back("#" + std::to_string(thunk & 0xFFFF));
        continue;
      }
      // A 16-bit hint, then the name.
      Bytes hint_name;
      std::string function;
      if (!from_rva(exe, file, thunk, hint_name) || hint_name.size() < 2) hint_name = {};
      if (!read_budgeted_name(hint_name.empty() ? hint_name : hint_name.subspan(2), names,
                              function)) {
        if (names.exceeded()) return names.error();
        return container_error("import %s: function name outside the sections",
                               import.library.c_str());
      }
      import.functions.push_back(std::move(function));
    }
    exe.imports.push_back(std::move(import));
  }
  return Ok{};
}

// A resource directory's entries: each gives a key and the offset of what
// it points to (a subdirectory or a data entry), from the section start.
struct DirectoryEntry {
  ResourceKey key;
  std::uint32_t target = 0;
  bool subdirectory = false;
};

// The resource tree, three levels (type, name, language), the last pointing
// to data entries. Each directory is read at most once: one reached a
// second time (shared by two entries, or a loop) is refused; and the
// entries of all directories together are at most kMaxResourceEntries.
class ResourceTree {
 public:
  ResourceTree(Bytes rsrc, NameBudget& names) : rsrc_(rsrc), names_(names) {}

  Result<std::vector<DirectoryEntry>> read_directory(std::uint32_t offset) {
    if (!visited_.insert(offset).second) {
      return container_error("resource directory at 0x%X is reached a second time", offset);
    }
    ByteReader r(rsrc_);
    std::uint16_t named = 0, numbered = 0;
    if (!r.seek(offset) || !r.skip(12) || !r.u16(named) || !r.u16(numbered)) {
      return container_error("resource directory at 0x%X runs past the section", offset);
    }
    std::vector<DirectoryEntry> entries;
    for (std::uint32_t i = 0; i < std::uint32_t{named} + numbered; ++i) {
      if (++entries_read_ > kMaxResourceEntries) {
        return container_error("resources: more than %zu directory entries", kMaxResourceEntries);
      }
      std::uint32_t key = 0, target = 0;
      if (!r.u32(key) || !r.u32(target)) {
        return container_error("resource directory at 0x%X: entries run past the section", offset);
      }
      DirectoryEntry e;
      e.subdirectory = (target & kResourceSubdirectory) != 0;
      e.target = target & ~kResourceSubdirectory;
      if (key & kResourceNamed) {
        const std::uint32_t at = key & ~kResourceNamed;
        ByteReader name(rsrc_);
        std::uint16_t length = 0;
        if (!name.seek(at) || !name.u16(length)) {
          return container_error("resource name at 0x%X runs past the section", at);
        }
        if (!names_.take(2 * std::size_t{length})) return names_.error();
        if (!read_utf16(name, length, e.key.name)) {
          return container_error("resource name at 0x%X runs past the section", at);
        }
        e.key.named = true;
      } else {
        e.key.id = key;
      }
      entries.push_back(std::move(e));
    }
    return entries;
  }

 private:
  Bytes rsrc_;
  NameBudget& names_;
  std::set<std::uint32_t> visited_;
  std::size_t entries_read_ = 0;
};

Status read_resources(Executable& exe, Bytes file, NameBudget& names) {
  const auto& dir = exe.headers.directories[pe::kDirectoryResource];
  if (dir.rva == 0) return Ok{};
  Bytes rsrc;
  if (!from_rva(exe, file, dir.rva, rsrc)) {
    return container_error("resource directory at RVA 0x%X lies outside the sections", dir.rva);
  }
  ResourceTree tree(rsrc, names);
  // Data entries may share their data: what all entries together reach,
  // each counted as often as it is reached, is bounded by the file's size,
  // so that a reader that decodes each of them takes no more than that.
  std::uint64_t reached = 0;
  auto types = tree.read_directory(0);
  if (!types) return types.error();
  for (const auto& type : *types) {
    if (!type.subdirectory) return container_error("resource type entry is not a directory");
    auto entries = tree.read_directory(type.target);
    if (!entries) return entries.error();
    for (const auto& name : *entries) {
      if (!name.subdirectory) return container_error("resource name entry is not a directory");
      auto languages = tree.read_directory(name.target);
      if (!languages) return languages.error();
      for (const auto& language : *languages) {
        if (language.subdirectory) return container_error("resource language entry is a directory");
        Resource res{type.key, name.key, language.key.id, 0, 0, {}};
        ByteReader d(rsrc);
        std::uint32_t size = 0;
        if (!d.seek(language.target) || !d.u32(res.rva) || !d.u32(size) || !d.u32(res.code_page)) {
          return container_error("resource data entry at 0x%X runs past the section",
                                 language.target);
        }
        if (!at_rva(exe, file, res.rva, size, res.data)) {
          return container_error("resource data at RVA 0x%X lies outside the sections", res.rva);
        }
        reached += size;
        if (reached > file.size()) {
          return container_error(
              "resources: the data entries together reach more than the file's %zu bytes",
              file.size());
        }
        exe.resources.push_back(std::move(res));
      }
    }
  }
  return Ok{};
}

// One node of a version resource: length, value length, type, key (UTF-16,
// NUL-terminated), padding to 4, value, padding, children up to length.
struct VersionNode {
  std::string key;
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;  // 1: the value is text
  ByteReader value;        // from the value's start to the node's end
};

// Skips to the next 4-byte boundary of the reader's range (every range here
// starts on one); the last item of a block may end without its padding.
void skip_padding(ByteReader& r) {
  const std::size_t pad = (4 - r.offset() % 4) % 4;
  (void)r.skip(std::min(pad, r.remaining()));
}

bool read_version_node(ByteReader& parent, VersionNode& node) {
  ByteReader peek = parent, r;
  std::uint16_t length = 0;
  if (!peek.u16(length) || length < 6 || !parent.sub(length, r)) return false;
  skip_padding(parent);
  std::uint16_t ignored = 0;
  if (!r.u16(ignored) || !r.u16(node.value_length) || !r.u16(node.type) ||
      !read_utf16(r, std::nullopt, node.key)) {
    return false;
  }
  skip_padding(r);
  std::span<const std::uint8_t> rest;
  if (!r.bytes(r.remaining(), rest)) return false;
  node.value = ByteReader(rest);
  return true;
}

}  // namespace

Result<Executable> read_executable(Bytes file) {
  Executable exe;
  if (!pe::read_headers(file, exe.headers)) return container_error("not a PE32 executable");
  if (exe.headers.machine != pe::kMachineI386) {
    return container_error("machine 0x%X is not i386", exe.headers.machine);
  }
  for (std::uint16_t i = 0; i < exe.headers.section_count; ++i) {
    pe::SectionHeader s;
    if (!pe::read_section(file, exe.headers, i, s)) {
      return container_error("section header %u runs past the file", i);
    }
    const std::uint64_t end = std::uint64_t{s.raw_offset} + s.raw_size;
    if (end > file.size()) return container_error("section %u's data runs past the file", i);
    exe.sections_end = std::max(exe.sections_end, end);
    if (pe::is_image_section(s)) {
      if (exe.image_section) return container_error("more than one program image section");
      exe.image_section = exe.sections.size();
    }
    exe.sections.push_back(s);
  }
  NameBudget names;
  if (auto imports = read_imports(exe, file, names); !imports) return imports.error();
  if (auto resources = read_resources(exe, file, names); !resources) return resources.error();
  return exe;
}

Bytes image_section_data(const Executable& exe, Bytes file) {
  if (!exe.image_section) return {};
  const auto& s = exe.sections[*exe.image_section];
  return file.subspan(s.raw_offset, s.raw_size);  // read_executable checked the range
}

Result<VersionBlock> read_version_block(Bytes data) {
  ByteReader top(data);
  VersionNode root;
  if (!read_version_node(top, root) || root.key != "VS_VERSION_INFO") {
    return container_error("version resource: no VS_VERSION_INFO node");
  }
  VersionBlock v;
  ByteReader& r = root.value;
  std::uint32_t signature = 0, struct_version = 0, date_ms = 0, date_ls = 0;
  if (root.value_length != kFixedFileInfoSize || !r.u32(signature) ||
      signature != kFixedFileInfoSignature || !r.u32(struct_version) || !r.u32(v.file_version_ms) ||
      !r.u32(v.file_version_ls) || !r.u32(v.product_version_ms) || !r.u32(v.product_version_ls) ||
      !r.u32(v.flags_mask) || !r.u32(v.flags) || !r.u32(v.file_os) || !r.u32(v.file_type) ||
      !r.u32(v.file_subtype) || !r.u32(date_ms) || !r.u32(date_ls)) {
    return container_error("version resource: the fixed part is missing or damaged");
  }
  while (!r.at_end()) {
    VersionNode info;
    if (!read_version_node(r, info)) {
      return container_error("version resource: a block runs past its end");
    }
    if (info.key == "StringFileInfo") {
      while (!info.value.at_end()) {
        VersionNode table;
        if (!read_version_node(info.value, table)) {
          return container_error("version resource: a string table runs past its end");
        }
        if (!v.table.empty()) {
          return container_error("version resource: more than one string table");
        }
        v.table = table.key;
        while (!table.value.at_end()) {
          VersionNode entry;
          VersionString s;
          if (!read_version_node(table.value, entry)) {
            return container_error("version resource: string %zu runs past its table",
                                   v.strings.size());
          }
          s.key = entry.key;
          ByteReader text = entry.value;
          if (entry.value_length > 0 && !read_utf16(text, std::nullopt, s.value)) {
            return container_error("version resource: the value of %s is not ended", s.key.c_str());
          }
          v.strings.push_back(std::move(s));
        }
      }
    } else if (info.key == "VarFileInfo") {
      while (!info.value.at_end()) {
        VersionNode var;
        if (!read_version_node(info.value, var)) {
          return container_error("version resource: a variable runs past its end");
        }
        if (var.key != "Translation") continue;
        for (std::uint32_t i = 0; i + 4 <= var.value_length; i += 4) {
          std::uint32_t t = 0;
          if (!var.value.u32(t)) {
            return container_error("version resource: translation cut short");
          }
          v.translations.push_back(t);
        }
      }
    }
  }
  return v;
}

Result<std::vector<IconGroupEntry>> read_icon_group(Bytes data) {
  ByteReader r(data);
  std::uint16_t reserved = 0, type = 0, count = 0;
  if (!r.u16(reserved) || !r.u16(type) || !r.u16(count) || type != 1) {
    return container_error("icon group: no icon directory");
  }
  std::vector<IconGroupEntry> entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    IconGroupEntry e;
    std::uint8_t width = 0, height = 0, colours = 0, zero = 0;
    std::uint16_t planes = 0;
    if (!r.u8(width) || !r.u8(height) || !r.u8(colours) || !r.u8(zero) || !r.u16(planes) ||
        !r.u16(e.bit_count) || !r.u32(e.size) || !r.u16(e.icon_id)) {
      return container_error("icon group: entry %u runs past the resource", i);
    }
    e.width = width == 0 ? 256 : width;
    e.height = height == 0 ? 256 : height;
    entries.push_back(e);
  }
  return entries;
}

std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    std::uint32_t word = file[i];
    if (i + 1 < file.size()) word |= static_cast<std::uint32_t>(file[i + 1]) << 8;
    // The field's two words count as zeros.
    if (i >= checksum_offset && i < checksum_offset + 4) word = 0;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

std::size_t checksum_offset(const pe::Headers& headers) {
  // The signature, the file header, then the optional header's field 64
  // bytes in.
  constexpr std::size_t kFileHeaderSize = 20, kChecksumInOptional = 64;
  return std::size_t{headers.nt_offset} + 4 + kFileHeaderSize + kChecksumInOptional;
}

Result<std::vector<std::uint8_t>> build_executable(
    Bytes container, Bytes image, std::span<const payload::ArchiveFile> libraries) {
  auto exe = read_executable(container);
  if (!exe) return container_error("container: %s", exe.error().message.c_str());
  std::string names;
  for (const auto& s : exe->sections) names += " " + std::string(s.name_view());
  if (!std::ranges::equal(exe->sections, kSectionNames, {}, &pe::SectionHeader::name_view)) {
    return container_error("container: sections%s are not .text .rdata .data .data .rsrc",
                           names.c_str());
  }
  if (!exe->image_section) return container_error("container: no program image section");
  const auto& section = exe->sections[*exe->image_section];
  if (section.raw_size != pe::kImageSectionSize || section.virtual_size != pe::kImageSectionSize) {
    return container_error("container: the image section is 0x%X bytes, not 0x%X", section.raw_size,
                           pe::kImageSectionSize);
  }
  if (exe->sections_end != container.size()) {
    return container_error("container: bytes follow the last section (a payload already?)");
  }
  const Bytes current = image_section_data(*exe, container);
  if (std::any_of(current.begin(), current.end(), [](std::uint8_t b) { return b != 0; })) {
    return container_error("container: the image section already holds data");
  }
  if (image.empty()) return container_error("program image: empty");
  if (image.size() > section.raw_size) {
    return container_error("program image: 0x%zX bytes do not fit the 0x%X-byte section",
                           image.size(), pe::kImageSectionSize);
  }
  auto payload =
      payload::write_payload(libraries, "", payload::kDeliveredIdentifier, kDeliveredKey);
  if (!payload) return container_error("payload: %s", payload.error().message.c_str());

  std::vector<std::uint8_t> out(container.begin(), container.end());
  std::copy(image.begin(), image.end(), out.begin() + section.raw_offset);
  const std::size_t rsrc = exe->headers.section_table +
                           (std::size(kSectionNames) - 1) * pe::kSectionHeaderSize +
                           pe::kSectionCharacteristicsOffset;
  const std::uint32_t flags = exe->sections.back().characteristics & ~pe::kSectionWrite;
  for (std::size_t i = 0; i < 4; ++i) out[rsrc + i] = static_cast<std::uint8_t>(flags >> (8 * i));
  out.insert(out.end(), payload->begin(), payload->end());
  // Last: the checksum covers the finished file, payload included.
  const std::size_t field = checksum_offset(exe->headers);
  const std::uint32_t checksum = pe_checksum(out, field);
  for (std::size_t i = 0; i < 4; ++i)
    out[field + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
  return out;
}

}  // namespace kv::container
