// Program image writer and the encoders of its tables.
#include "image/image_writer.h"

#include <algorithm>
#include <limits>

#include "base/bytes.h"
#include "image/image_error.h"
#include "image/image_reader.h"

namespace kv::image {

// Turns a ProgramImage into bytes in two passes: the first adds up sizes to fix every offset, the
// second writes the same parts in the same order, so a change to one pass needs its match in the
// other. Unfit parts are turned away before the first pass, and the finished bytes must get
// through read_image before they are handed out. The library list and the encoded site lists made
// here go into the image before it is written.
std::vector<LibraryReference> standard_libraries() {
  // Descriptions in GBK: "系统核心支持库", "扩展界面支持库一".
  return {
      {"krnln", kKernelIdentifier, 5, 7,
       "\xCF\xB5\xCD\xB3\xBA\xCB\xD0\xC4\xD6\xA7\xB3\xD6\xBF\xE2"},
      {"iext", kIextIdentifier, 2, 0,
       "\xC0\xA9\xD5\xB9\xBD\xE7\xC3\xE6\xD6\xA7\xB3\xD6\xBF\xE2\xD2\xBB"},
  };
}

// Group 4 is split: its count closes the stored part and its offsets go to overflow. With the
// single site 0x10 in group 1 and two sites in group 4, stored holds the words 1, 0x10, 0, 0, 2
// and overflow holds 8 bytes. An empty group still writes its zero count.
EncodedSites encode_identifier_sites(const IdentifierSites& sites) {
  ByteWriter w;
  for (std::size_t g = 0; g + 1 < kSiteGroupCount; ++g) {
    w.u32(static_cast<std::uint32_t>(sites.groups[g].size()));
    for (std::uint32_t site : sites.groups[g]) w.u32(site);
  }
  const auto& last = sites.groups[kSiteGroupCount - 1];
  w.u32(static_cast<std::uint32_t>(last.size()));
  ByteWriter overflow;
  for (std::uint32_t site : last) overflow.u32(site);
  return {w.take(), overflow.take()};
}

namespace {

Status check_parts(const ProgramImage& image) {
  for (const auto& lib : image.libraries) {
    for (const std::string* f : {&lib.name, &lib.identifier, &lib.description}) {
      if (f->find('\r') != std::string::npos || f->find('\0') != std::string::npos) {
        return image_error("library %s: a field holds a separator or NUL",
                           "支持库 %s：有字段含分隔符或零字节", lib.name.c_str());
      }
    }
    if (lib.name.empty()) {
      return image_error("library reference with an empty name", "支持库引用的名称为空");
    }
  }
  for (const auto& s : image.sections) {
    if (s.name.empty() || s.name.size() > kSectionNameSize ||
        s.name.find('\0') != std::string::npos) {
      return image_error("section name '%s' does not fit 24 bytes", "段名“%s”超出 24 字节",
                         s.name.c_str());
    }
    if (s.stored && s.data.size() != s.memory_size) {
      return image_error("section %s: %zu stored bytes but size in memory 0x%X",
                         "段 %s：存储了 %zu 字节，内存中的大小却是 0x%X", s.name.c_str(),
                         s.data.size(), s.memory_size);
    }
    if (!s.stored && !s.data.empty()) {
      return image_error("section %s: data given for a section without stored bytes",
                         "段 %s：段没有存储的字节，却给了数据", s.name.c_str());
    }
  }
  const Section* code = image.find(kCodeName);
  if (!code || image.entry >= code->data.size()) {
    return image_error("entry 0x%X lies outside the code", "入口 0x%X 在代码之外", image.entry);
  }
  return Ok{};
}

std::string library_text(const LibraryReference& lib) {
  const char sep = static_cast<char>(kFieldSeparator);
  return lib.name + sep + lib.identifier + sep + std::to_string(lib.major) + sep +
         std::to_string(lib.minor) + sep + lib.description;
}

}  // namespace

Result<WrittenImage> write_image(const ProgramImage& image) {
  if (auto s = check_parts(image); !s) return s.error();
  WrittenImage out;
  ImageLayout& layout = out.layout;

  // Sizes first, so every offset is known before the header is written.
  std::uint64_t at = kHeaderFixedSize + 8 * std::uint64_t{image.dll_functions.size()};
  layout.libraries_offset = static_cast<std::uint32_t>(at);
  for (const auto& lib : image.libraries) at += library_text(lib).size() + 1;
  at += 1;  // the empty string ending the list
  for (const auto& s : image.sections) {
    SectionPlacement p;
    p.header_offset = static_cast<std::uint32_t>(at);
    at += kSectionHeaderSize + 4 * std::uint64_t{s.relocations.size()};
    if (s.stored) p.data_offset = static_cast<std::uint32_t>(at);
    at += s.data.size();
    layout.sections.push_back(p);
  }
  at += image.tail.size();
  if (at > std::numeric_limits<std::uint32_t>::max()) {
    return image_error("layout: image of %llu bytes does not fit 32-bit offsets",
                       "布局：%llu 字节的映像超出 32 位偏移的范围",
                       static_cast<unsigned long long>(at));
  }
  layout.end = static_cast<std::uint32_t>(at);
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    layout.role_offsets[i] = kNone;
    for (std::size_t k = 0; k < image.sections.size(); ++k) {
      if (image.sections[k].name == kRoleNames[i]) {
        layout.role_offsets[i] = layout.sections[k].header_offset;
      }
    }
  }
  for (std::size_t k = 0; k < image.sections.size(); ++k) {
    if (image.sections[k].name == kCodeName) {
      layout.entry_offset = layout.sections[k].data_offset + image.entry;
    }
  }

  ByteWriter w;
  w.bytes(image.prefix);
  w.u32(layout.sections.empty() ? kNone : layout.sections.front().header_offset);
  for (std::uint32_t word : image.runtime_words) w.u32(word);
  w.u32(static_cast<std::uint32_t>(image.dll_functions.size()));
  w.u32(layout.entry_offset);
  for (std::uint32_t role : layout.role_offsets) w.u32(role);
  for (const auto& f : image.dll_functions) w.u32(f.library_name);
  for (const auto& f : image.dll_functions) w.u32(f.function_name);
  for (const auto& lib : image.libraries) w.cstring(library_text(lib));
  w.u8(0);
  for (std::size_t k = 0; k < image.sections.size(); ++k) {
    const Section& s = image.sections[k];
    w.u32(kSectionHeaderSize + 4 * static_cast<std::uint32_t>(s.relocations.size()));
    w.u32(k + 1 < image.sections.size() ? layout.sections[k + 1].header_offset : kNone);
    w.u32(s.flags);
    w.bytes(s.name);
    w.zeros(kSectionNameSize - s.name.size());
    w.u32(s.memory_size);
    w.u32(static_cast<std::uint32_t>(s.data.size()));
    w.u32(layout.sections[k].data_offset);
    w.u32(static_cast<std::uint32_t>(s.relocations.size()));
    w.u32(0);
    for (const auto& rel : s.relocations) w.u32(rel.entry());
    w.bytes(s.data);
  }
  w.bytes(image.tail);
  out.bytes = w.take();
  // Parts that lay out but do not fit together (a relocation outside the
  // code, a DLL name outside the const data, ...) are refused here rather
  // than by whoever loads the image.
  if (auto back = read_image(out.bytes); !back) {
    // The reader's error with its prefix, after an outer part that has none.
    return caused_by(make_error("written image does not read back", "写出的映像无法读回"),
                     back.error());
  }
  return out;
}

}  // namespace kv::image
