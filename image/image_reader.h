// Reads a program image from bytes with every bound and cross-reference
// checked: header, DLL-function table, library references, the section
// chain, relocation entries, identifier-site lists and the role offsets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "image/program_image.h"

namespace kv::image {

struct ReadImage {
  ProgramImage image;
  ImageLayout layout;
  IdentifierSites sites;
};

// `bytes` starts at the image's first byte and may run past its end (the
// executable's section is zero-padded); nothing outside it is read.
Result<ReadImage> read_image(std::span<const std::uint8_t> bytes);

// The NUL-terminated text at a const offset of the const section's data.
Result<std::string> const_text(const ProgramImage& image, std::uint32_t const_offset);

// The distinct const offsets that the DLL-function table names, ascending.
std::vector<std::uint32_t> dll_name_offsets(const ProgramImage& image);

// The lengths of the NUL-terminated texts at ascending const offsets, in
// one pass over the const data however many offsets point into one text;
// kNoText where no NUL follows inside the data.
inline constexpr std::size_t kNoText = static_cast<std::size_t>(-1);
std::vector<std::size_t> const_text_lengths(const ProgramImage& image,
                                            std::span<const std::uint32_t> ascending_offsets);

}  // namespace kv::image
