// Program image reader. Parses into ProgramImage field by field through
// ByteReader; refuses anything that does not fit together, naming the part.
#include "image/image_reader.h"

#include <algorithm>
#include <set>

#include "base/bytes.h"
#include "base/printable.h"
#include "image/image_error.h"

namespace kv::image {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Tells whether len bytes at off lie inside size bytes. Testing off first keeps size - off from
// wrapping, and the 64-bit parameters let callers pass products of 32-bit counts. For size 10 and
// offset 8, length 2 fits and 4 does not; offset 10 fits only with length 0.
bool fits(std::size_t size, std::uint64_t off, std::uint64_t len) {
  return off <= size && size - off >= len;
}

// Header values that later stages need for checking. entry_offset counts from the image's first
// byte; check_entry_and_dll_table turns it into a code offset.
struct Header {
  std::uint32_t chain_start = 0;
  std::uint32_t dll_count = 0;
  std::uint32_t entry_offset = 0;
  std::array<std::uint32_t, kRoleNames.size()> roles{};
};

Result<Header> read_header(Bytes bytes, ProgramImage& image) {
  ByteReader r(bytes);
  if (bytes.size() < kHeaderFixedSize) {
    return image_error("header: %zu bytes, the header alone needs 0x%X",
                       "文件头：只有 %zu 字节，文件头本身就需要 0x%X 字节", bytes.size(),
                       kHeaderFixedSize);
  }
  Header h;
  bool ok = true;
  for (auto& b : image.prefix) ok = ok && r.u8(b);
  ok = ok && r.u32(h.chain_start);
  for (auto& w : image.runtime_words) ok = ok && r.u32(w);
  ok = ok && r.u32(h.dll_count) && r.u32(h.entry_offset);
  for (auto& role : h.roles) ok = ok && r.u32(role);
  if (!ok) return image_error("header: truncated", "文件头：不完整");
  if (!fits(bytes.size(), kHeaderFixedSize, std::uint64_t{h.dll_count} * 8)) {
    return image_error("header: DLL-function table of %u entries runs past the end",
                       "文件头：%u 项的 DLL 函数表超出末尾", h.dll_count);
  }
  image.dll_functions.resize(h.dll_count);
  for (auto& f : image.dll_functions) ok = ok && r.u32(f.library_name);
  for (auto& f : image.dll_functions) ok = ok && r.u32(f.function_name);
  if (!ok) return image_error("header: DLL-function table truncated", "文件头：DLL 函数表不完整");
  return h;
}

// Refuses upper-case digits and accepts an empty text, so the caller has to check the length
// itself.
bool is_lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Nine digits at most: 999999999 fits in 32 bits, while ten digits could overflow. Signs and
// blanks are refused, leading zeros are accepted. On failure v may hold a partial value.
bool parse_decimal(std::string_view s, std::uint32_t& v) {
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

Result<LibraryReference> parse_library(const std::string& text, std::size_t number) {
  std::vector<std::string_view> fields;
  std::string_view rest = text;
  for (;;) {
    const auto cut = rest.find(static_cast<char>(kFieldSeparator));
    fields.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (fields.size() != 5) {
    return image_error("library reference %zu: %zu fields, expected 5",
                       "支持库引用 %zu：有 %zu 个字段，应为 5 个", number, fields.size());
  }
  LibraryReference lib;
  lib.name = fields[0];
  lib.identifier = fields[1];
  lib.description = fields[4];
  if (lib.name.empty())
    return image_error("library reference %zu: empty name", "支持库引用 %zu：名称为空", number);
  if (lib.identifier.size() != 32 || !is_lower_hex(lib.identifier)) {
    return image_error("library reference %zu (%s): identifier is not 32 lowercase hex digits",
                       "支持库引用 %zu（%s）：标识符不是 32 位小写十六进制数字", number,
                       printable(lib.name).c_str());
  }
  if (!parse_decimal(fields[2], lib.major) || !parse_decimal(fields[3], lib.minor)) {
    return image_error("library reference %zu (%s): version is not decimal",
                       "支持库引用 %zu（%s）：版本不是十进制数", number,
                       printable(lib.name).c_str());
  }
  return lib;
}

// The list runs from `start` up to the chain's first header and ends with
// an empty string that must be the last thing before that header.
Status read_libraries(Bytes bytes, std::uint32_t start, std::uint32_t chain_start,
                      ProgramImage& image) {
  if (chain_start < start || chain_start > bytes.size()) {
    return image_error("library references: section chain starts at 0x%X, outside 0x%X..0x%zX",
                       "支持库引用：段链起于 0x%X，在 0x%X..0x%zX 之外", chain_start, start,
                       bytes.size());
  }
  ByteReader r(bytes.subspan(start, chain_start - start));
  for (;;) {
    std::string text;
    if (!r.cstring(text)) {
      return image_error("library references: no empty string before the first section header",
                         "支持库引用：第一个段头之前没有空字符串");
    }
    if (text.empty()) break;
    auto lib = parse_library(text, image.libraries.size() + 1);
    if (!lib) return lib.error();
    image.libraries.push_back(std::move(lib.value()));
  }
  if (!r.at_end()) {
    return image_error("library references: %zu bytes between the list's end and the first section",
                       "支持库引用：列表结尾与第一个段之间有 %zu 字节", r.remaining());
  }
  return Ok{};
}

// The header fields needed to check a section and to walk the chain. The facts that describe the
// section itself go into Section.
struct RawSection {
  std::uint32_t header_size = 0, next = 0, data_offset = 0, relocation_count = 0;
  std::uint32_t stored_size = 0;
};

Result<RawSection> read_section_header(Bytes bytes, std::uint32_t at, Section& s) {
  if (!fits(bytes.size(), at, kSectionHeaderSize)) {
    return image_error("section chain: header at 0x%X runs past the end",
                       "段链：位于 0x%X 的段头超出末尾", at);
  }
  ByteReader r(bytes.subspan(at, kSectionHeaderSize));
  RawSection raw;
  std::span<const std::uint8_t> name;
  std::uint32_t reserved = 0;
  bool ok = r.u32(raw.header_size) && r.u32(raw.next) && r.u32(s.flags) &&
            r.bytes(kSectionNameSize, name) && r.u32(s.memory_size) && r.u32(raw.stored_size) &&
            r.u32(raw.data_offset) && r.u32(raw.relocation_count) && r.u32(reserved);
  if (!ok)
    return image_error("section chain: header at 0x%X truncated", "段链：位于 0x%X 的段头不完整",
                       at);
  const auto nul = std::find(name.begin(), name.end(), std::uint8_t{0});
  s.name.assign(name.begin(), nul);
  if (s.name.empty() || std::any_of(nul, name.end(), [](std::uint8_t b) { return b != 0; })) {
    return image_error("section at 0x%X: name is empty or not padded with NUL bytes",
                       "位于 0x%X 的段：名称为空或未用零字节补齐", at);
  }
  const std::string shown = printable(s.name);
  const char* n = shown.c_str();
  if (reserved != 0)
    return image_error("section %s: reserved word is 0x%X, not 0", "段 %s：保留字是 0x%X，不是 0",
                       n, reserved);
  if (std::uint64_t{raw.header_size} !=
      kSectionHeaderSize + std::uint64_t{raw.relocation_count} * 4) {
    return image_error("section %s: header size 0x%X does not match %u relocation entries",
                       "段 %s：段头大小 0x%X 与 %u 个重定位项不符", n, raw.header_size,
                       raw.relocation_count);
  }
  if (!fits(bytes.size(), at, raw.header_size)) {
    return image_error("section %s: relocation entries run past the end", "段 %s：重定位项超出末尾",
                       n);
  }
  if (raw.data_offset == kNone) {
    if (raw.stored_size != 0) {
      return image_error("section %s: stored size 0x%X but no data offset",
                         "段 %s：存储大小为 0x%X，却没有数据偏移", n, raw.stored_size);
    }
    s.stored = false;
  } else {
    if (raw.data_offset != at + raw.header_size) {
      return image_error("section %s: data at 0x%X does not follow its header at 0x%X",
                         "段 %s：位于 0x%X 的数据没有紧跟在位于 0x%X 的段头之后", n,
                         raw.data_offset, at + raw.header_size);
    }
    if (!fits(bytes.size(), raw.data_offset, raw.stored_size)) {
      return image_error("section %s: stored data 0x%X+0x%X runs past the end",
                         "段 %s：存储的数据 0x%X+0x%X 超出末尾", n, raw.data_offset,
                         raw.stored_size);
    }
    if (raw.stored_size != s.memory_size) {
      return image_error("section %s: size in memory 0x%X differs from stored size 0x%X",
                         "段 %s：内存中的大小 0x%X 与存储大小 0x%X 不同", n, s.memory_size,
                         raw.stored_size);
    }
    const auto data = bytes.subspan(raw.data_offset, raw.stored_size);
    s.data.assign(data.begin(), data.end());
  }
  r = ByteReader(bytes.subspan(at + kSectionHeaderSize, raw.header_size - kSectionHeaderSize));
  s.relocations.resize(raw.relocation_count);
  for (auto& rel : s.relocations) {
    std::uint32_t entry = 0;
    if (!r.u32(entry))
      return image_error("section %s: relocation entries truncated", "段 %s：重定位项不完整", n);
    rel.site = entry >> 3;
    rel.kind = static_cast<RelocationKind>(entry & 7);
  }
  return raw;
}

Status read_chain(Bytes bytes, const Header& h, ProgramImage& image, ImageLayout& layout) {
  std::set<std::uint32_t> seen;
  std::set<std::string, std::less<>> names;
  std::uint32_t expected = h.chain_start;  // where the next header must lie: no gaps
  for (std::uint32_t at = h.chain_start; at != kNone;) {
    if (!seen.insert(at).second)
      return image_error("section chain: loops back to 0x%X", "段链：绕回到 0x%X", at);
    if (at != expected) {
      return image_error("section chain: header at 0x%X, expected 0x%X (gap or overlap)",
                         "段链：段头位于 0x%X，应在 0x%X（有空隙或重叠）", at, expected);
    }
    Section s;
    auto raw = read_section_header(bytes, at, s);
    if (!raw) return raw.error();
    if (!names.insert(s.name).second) {
      return image_error("section chain: section %s occurs twice", "段链：段 %s 出现两次",
                         printable(s.name).c_str());
    }
    layout.sections.push_back({at, raw->data_offset});
    expected = at + raw->header_size + raw->stored_size;
    at = raw->next;
    image.sections.push_back(std::move(s));
  }
  layout.end = expected;
  return Ok{};
}

Status check_relocations(const ProgramImage& image) {
  // Which sections the kinds point into, looked up once.
  const bool has_const = image.find(kConstName) != nullptr;
  const bool has_var = image.find(kVarName) != nullptr;
  for (const auto& s : image.sections) {
    if (s.relocations.empty()) continue;
    if (s.name != kCodeName) {
      return image_error("section %s: relocation entries outside code", "段 %s：重定位项在代码之外",
                         printable(s.name).c_str());
    }
    std::uint64_t next_free = 0;
    for (const auto& rel : s.relocations) {
      const auto kind = static_cast<std::uint32_t>(rel.kind);
      if (kind >= kRelocationKindCount) {
        return image_error("code: relocation at site 0x%X has unknown kind %u",
                           "代码：位置 0x%X 的重定位类型 %u 未知", rel.site, kind);
      }
      if (rel.site < next_free) {
        return image_error("code: relocation site 0x%X out of order or overlapping",
                           "代码：重定位位置 0x%X 次序颠倒或重叠", rel.site);
      }
      if (!fits(s.data.size(), rel.site, 4)) {
        return image_error("code: relocation site 0x%X lies outside the code (0x%zX bytes)",
                           "代码：重定位位置 0x%X 在代码（0x%zX 字节）之外", rel.site,
                           s.data.size());
      }
      // The code section is there: it holds the relocation.
      if ((rel.kind == RelocationKind::kConst && !has_const) ||
          (rel.kind == RelocationKind::kVar && !has_var)) {
        return rel.kind == RelocationKind::kConst
                   ? image_error("code: relocation at site 0x%X needs a const section",
                                 "代码：位置 0x%X 的重定位需要常量段", rel.site)
                   : image_error("code: relocation at site 0x%X needs a var section",
                                 "代码：位置 0x%X 的重定位需要变量段", rel.site);
      }
      next_free = std::uint64_t{rel.site} + 4;
    }
  }
  return Ok{};
}

Status check_roles(const Header& h, const ProgramImage& image, ImageLayout& layout) {
  layout.role_offsets = h.roles;
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    const std::string name(kRoleNames[i]);
    std::uint32_t want = kNone;
    for (std::size_t k = 0; k < image.sections.size(); ++k) {
      if (image.sections[k].name == name) want = layout.sections[k].header_offset;
    }
    if (h.roles[i] != want) {
      return image_error("header: role offset at 0x%zX is 0x%X, the %s section header is at 0x%X",
                         "文件头：位于 0x%zX 的段头偏移是 0x%X，而段 %s 的段头位于 0x%X",
                         kRoleOffsetsAt + 4 * i, h.roles[i], name.c_str(), want);
    }
  }
  return Ok{};
}

Status check_entry_and_dll_table(const Header& h, ProgramImage& image, ImageLayout& layout) {
  std::size_t code_index = image.sections.size();
  for (std::size_t k = 0; k < image.sections.size(); ++k) {
    if (image.sections[k].name == kCodeName) code_index = k;
  }
  if (code_index == image.sections.size() || !image.sections[code_index].stored) {
    return image_error("section chain: no code section with stored data",
                       "段链：没有存有数据的代码段");
  }
  const std::uint32_t code_data = layout.sections[code_index].data_offset;
  const std::uint64_t code_size = image.sections[code_index].data.size();
  if (h.entry_offset < code_data || h.entry_offset - code_data >= code_size) {
    return image_error("header: entry 0x%X lies outside the code data 0x%X+0x%llX",
                       "文件头：入口 0x%X 在代码数据 0x%X+0x%llX 之外", h.entry_offset, code_data,
                       static_cast<unsigned long long>(code_size));
  }
  image.entry = h.entry_offset - code_data;
  layout.entry_offset = h.entry_offset;
  const Section* constants = image.find(kConstName);
  if (!image.dll_functions.empty() && !constants) {
    return image_error("DLL function 0: no const section for its names",
                       "DLL 函数 0：没有存放其名称的常量段");
  }
  const std::vector<std::uint32_t> offsets = dll_name_offsets(image);
  const std::vector<std::size_t> lengths = const_text_lengths(image, offsets);
  for (std::size_t i = 0; i < image.dll_functions.size(); ++i) {
    for (std::uint32_t off :
         {image.dll_functions[i].library_name, image.dll_functions[i].function_name}) {
      const auto at = std::lower_bound(offsets.begin(), offsets.end(), off) - offsets.begin();
      if (lengths[static_cast<std::size_t>(at)] == kNoText) {
        return image_error(
            "DLL function %zu: const offset 0x%X: no NUL-terminated text inside the const data",
            "DLL 函数 %zu：常量偏移 0x%X：常量数据里没有以零字节结尾的文字", i, off);
      }
    }
  }
  return Ok{};
}

// Groups back to back, each a count and that many code offsets; taken by
// their counts from the image bytes, so the last group may run past the
// section's stored size.
Status read_sites(Bytes bytes, ReadImage& out) {
  const auto& sections = out.image.sections;
  std::size_t k = 0;
  while (k < sections.size() && sections[k].name != kIdentifierSitesName) ++k;
  if (k == sections.size()) return Ok{};
  if (!sections[k].stored) return image_error("@reloc1: no stored data", "@reloc1：没有存储的数据");
  const std::uint32_t start = out.layout.sections[k].data_offset;
  ByteReader r(bytes.subspan(start));
  for (std::size_t g = 0; g < kSiteGroupCount; ++g) {
    std::uint32_t count = 0;
    if (!r.u32(count))
      return image_error("@reloc1: group %zu: count runs past the end",
                         "@reloc1：第 %zu 组：数量超出末尾", g + 1);
    if (std::uint64_t{count} * 4 > r.remaining()) {
      return image_error("@reloc1: group %zu: %u sites run past the end",
                         "@reloc1：第 %zu 组：%u 个位置超出末尾", g + 1, count);
    }
    auto& group = out.sites.groups[g];
    group.resize(count);
    for (auto& site : group) {
      if (!r.u32(site))
        return image_error("@reloc1: group %zu truncated", "@reloc1：第 %zu 组不完整", g + 1);
    }
    if (!std::is_sorted(group.begin(), group.end())) {
      return image_error("@reloc1: group %zu is not in ascending order",
                         "@reloc1：第 %zu 组不是升序", g + 1);
    }
  }
  const std::uint64_t sites_end = std::uint64_t{start} + r.offset();
  if (sites_end > out.layout.end) {
    const auto tail =
        bytes.subspan(out.layout.end, static_cast<std::size_t>(sites_end - out.layout.end));
    out.image.tail.assign(tail.begin(), tail.end());
    out.layout.end = static_cast<std::uint32_t>(sites_end);
  }
  return Ok{};
}

// Every listed 4-byte value lies inside the code, and no two of them (nor a
// relocation site) overlap; a DLL index names an entry of the table.
Status check_sites(const ReadImage& in) {
  const Section* code = in.image.find(kCodeName);
  std::vector<std::pair<std::uint32_t, int>> all;  // site, group (0: relocation)
  for (const auto& rel : code->relocations) all.emplace_back(rel.site, 0);
  for (std::size_t g = 0; g < kSiteGroupCount; ++g) {
    for (std::uint32_t site : in.sites.groups[g]) {
      if (!fits(code->data.size(), site, 4)) {
        return image_error("@reloc1: group %zu site 0x%X lies outside the code",
                           "@reloc1：第 %zu 组的位置 0x%X 在代码之外", g + 1, site);
      }
      all.emplace_back(site, static_cast<int>(g + 1));
    }
  }
  std::sort(all.begin(), all.end());
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i].first - all[i - 1].first < 4) {
      return image_error("code: sites 0x%X and 0x%X overlap", "代码：位置 0x%X 与 0x%X 重叠",
                         all[i - 1].first, all[i].first);
    }
  }
  for (std::uint32_t site : in.sites.group(SiteGroup::kDllIndex)) {
    ByteReader r(code->data);
    std::uint32_t index = 0;
    if (!r.seek(site) || !r.u32(index) || index >= in.image.dll_functions.size()) {
      return image_error("code: DLL index %u at site 0x%X names no DLL function",
                         "代码：DLL 序号 %u（位置 0x%X）不对应任何 DLL 函数", index, site);
    }
  }
  return Ok{};
}

}  // namespace

// Gathers both names of each function. Sorting has to come before unique, which drops only
// adjacent equals. Functions (8, 20) and (8, 35) give 8, 20, 35.
std::vector<std::uint32_t> dll_name_offsets(const ProgramImage& image) {
  std::vector<std::uint32_t> offsets;
  offsets.reserve(image.dll_functions.size() * 2);
  for (const auto& f : image.dll_functions) {
    offsets.push_back(f.library_name);
    offsets.push_back(f.function_name);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
}

// The offsets must be ascending, since the scan never goes back. The result is parallel to them.
// Without a const section the data counts as empty and every length is kNoText.
std::vector<std::size_t> const_text_lengths(const ProgramImage& image,
                                            std::span<const std::uint32_t> ascending_offsets) {
  const Section* constants = image.find(kConstName);
  const std::span<const std::uint8_t> data =
      constants ? std::span<const std::uint8_t>(constants->data) : std::span<const std::uint8_t>();
  std::vector<std::size_t> lengths(ascending_offsets.size(), kNoText);
  // The NUL found for one offset ends the text of every later offset up to
  // it, so each byte is looked at once.
  std::size_t nul = 0;
  bool nul_known = false;
  for (std::size_t k = 0; k < ascending_offsets.size(); ++k) {
    const std::size_t off = ascending_offsets[k];
    // For the bytes "ab", NUL, "cd", NUL and offsets 0, 1, 3, the NUL at 2 gives lengths 2 and 1;
    // offset 3 lies past it, so a new search finds 5 and gives 2. An offset on the NUL itself has
    // length 0.
    if (!nul_known || nul < off) {
      // An offset past the data is clamped to its end, where the search finds nothing and the loop
      // stops.
      const auto from = data.begin() + static_cast<std::ptrdiff_t>(std::min(off, data.size()));
      const auto found = std::find(from, data.end(), std::uint8_t{0});
      if (found == data.end()) break;  // no NUL for this or any later offset
      nul = static_cast<std::size_t>(found - data.begin());
      nul_known = true;
    }
    lengths[k] = nul - off;
  }
  return lengths;
}

Result<std::string> const_text(const ProgramImage& image, std::uint32_t const_offset) {
  const Section* c = image.find(kConstName);
  if (!c) return image_error("no const section", "没有常量段");
  ByteReader r(c->data);
  std::string text;
  if (!r.seek(const_offset) || !r.cstring(text)) {
    return image_error("const offset 0x%X: no NUL-terminated text inside the const data",
                       "常量偏移 0x%X：常量数据里没有以零字节结尾的文字", const_offset);
  }
  return text;
}

// Runs all parsing and checking in order and returns the error of the first stage that fails, so a
// caller gets either a fully checked image or none.
Result<ReadImage> read_image(std::span<const std::uint8_t> bytes) {
  // Image offsets are 32-bit: nothing past 4 GiB can belong to the image,
  // and every sum of an offset and a size below stays in range.
  if (bytes.size() > 0xFFFFFFFFu) bytes = bytes.first(0xFFFFFFFFu);
  ReadImage out;
  auto header = read_header(bytes, out.image);
  if (!header) return header.error();
  // The library list starts right after the DLL table. The product cannot wrap, because
  // read_header has shown that the table fits in the bytes.
  out.layout.libraries_offset = kHeaderFixedSize + 8 * header->dll_count;
  if (auto s = read_libraries(bytes, out.layout.libraries_offset, header->chain_start, out.image);
      !s) {
    return s.error();
  }
  // Each stage relies on the ones before it having passed.
  const Header& h = *header;
  // A common signature lets the stages sit in one table; each lambda passes on only what its stage
  // uses. The order matters: check_roles needs the offsets from read_chain, read_sites needs
  // layout.end, and check_sites needs the code section and the site lists.
  Status (*const stages[])(Bytes, const Header&, ReadImage&) = {
      [](Bytes b, const Header& hd, ReadImage& o) { return read_chain(b, hd, o.image, o.layout); },
      [](Bytes, const Header&, ReadImage& o) { return check_relocations(o.image); },
      [](Bytes, const Header& hd, ReadImage& o) { return check_roles(hd, o.image, o.layout); },
      [](Bytes, const Header& hd, ReadImage& o) {
        return check_entry_and_dll_table(hd, o.image, o.layout);
      },
      [](Bytes b, const Header&, ReadImage& o) { return read_sites(b, o); },
      [](Bytes, const Header&, ReadImage& o) { return check_sites(o); },
  };
  for (auto stage : stages) {
    if (auto s = stage(bytes, h, out); !s) return s.error();
  }
  return out;
}

}  // namespace kv::image
