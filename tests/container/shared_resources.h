// An executable whose resource tree is rewritten so that many entries share
// one data entry: one type, one name and `languages` language entries, all
// pointing at the same data. For the reader's bound on the data that the
// entries reach, the inspector's listing of shared data, and the container
// fuzz target's seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/host/container.h"

namespace kv::test {

struct SharedData {
  std::uint32_t type = container::kResourceManifest;
  std::uint32_t languages = 0;
  // The data: `size` bytes at the start of the image section (its zeros,
  // or the image), or, with `text`, that text at the end of the tree.
  std::uint32_t size = 0;
  std::optional<std::string> text;
};

// `exe` with its resource section's start rewritten; an error when the
// tree or its text does not fit in the section.
inline Result<std::vector<std::uint8_t>> share_resource_data(std::vector<std::uint8_t> exe,
                                                             const SharedData& shared) {
  const auto read = container::read_executable(exe);
  if (!read) return read.error();
  if (!read->image_section) return make_error(ErrorCode::kRefused, "no image section");
  const pe::SectionHeader& rsrc = read->sections.back();
  const auto put16 = [&](std::uint32_t at, std::uint32_t v) {
    for (std::uint32_t i = 0; i < 2; ++i)
      exe.at(rsrc.raw_offset + at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const auto put32 = [&](std::uint32_t at, std::uint32_t v) {
    for (std::uint32_t i = 0; i < 4; ++i)
      exe.at(rsrc.raw_offset + at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // A directory of `count` numbered entries (1, 2, ...), all at `target`.
  const auto directory = [&](std::uint32_t at, std::uint32_t count, std::uint32_t target) {
    for (std::uint32_t i = 0; i < 16; i += 4) put32(at + i, 0);
    put16(at + 14, count);
    for (std::uint32_t i = 0; i < count; ++i) {
      put32(at + 16 + 8 * i, i + 1);
      put32(at + 20 + 8 * i, target);
    }
  };
  constexpr std::uint32_t kSubdirectory = 0x80000000;
  const std::uint32_t names = 16 + 8, languages = names + 16 + 8;
  const std::uint32_t entry = languages + 16 + 8 * shared.languages, end = entry + 16;
  const std::uint32_t text_size = shared.text ? static_cast<std::uint32_t>(shared.text->size()) : 0;
  if (std::uint64_t{end} + text_size > rsrc.raw_size) {
    return make_error(ErrorCode::kRefused, "the tree does not fit in the resource section");
  }
  directory(0, 1, kSubdirectory | names);
  put32(16, shared.type);
  directory(names, 1, kSubdirectory | languages);
  directory(languages, shared.languages, entry);
  std::uint32_t rva = read->sections[*read->image_section].virtual_address, size = shared.size;
  if (shared.text) {
    for (std::uint32_t i = 0; i < text_size; ++i)
      exe.at(rsrc.raw_offset + end + i) = static_cast<std::uint8_t>((*shared.text)[i]);
    rva = rsrc.virtual_address + end;
    size = text_size;
  }
  put32(entry, rva);
  put32(entry + 4, size);
  put32(entry + 8, 0);
  put32(entry + 12, 0);
  return exe;
}

}  // namespace kv::test
