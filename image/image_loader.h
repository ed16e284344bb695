// Loads a read program image into a 32-bit address space in named stages:
// place the sections, relocate the code, hand over the identifier sites,
// resolve the DLL functions. Memory and symbol lookup are injected, so the
// same stages run on real memory in the runtime and on emulator memory in
// the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "image/image_reader.h"

namespace kv::image {

// The memory the image is loaded into. The image's own bytes already lie at
// the base address given to load_image.
class AddressSpace {
 public:
  virtual ~AddressSpace() = default;
  // A new block of `size` bytes, filled with zeros; returns its address.
  virtual Result<std::uint32_t> map_block(std::uint32_t size) = 0;
  virtual Status read_u32(std::uint32_t address, std::uint32_t& value) = 0;
  virtual Status write_u32(std::uint32_t address, std::uint32_t value) = 0;
};

struct SectionBases {
  std::vector<std::uint32_t> bases;  // parallel to ProgramImage::sections
  std::uint32_t const_base = 0, code_base = 0, var_base = 0;
};

struct LoadServices {
  AddressSpace* memory = nullptr;
  std::uint32_t service_table = 0;  // address of the runtime service table
  // Library file name and function name, as texts of the const section.
  std::function<Result<std::uint32_t>(const std::string& library, const std::string& function)>
      resolve;
  // Receives the identifier-site lists; the addresses are code base + site.
  // May be left empty: the identifiers then stay as stored.
  std::function<Status(const IdentifierSites& sites, std::uint32_t code_base)> identifier_sites;
};

struct LoadedImage {
  SectionBases bases;
  std::vector<std::uint32_t> dll_functions;  // resolved address of DLL function i
  std::uint32_t entry = 0;                   // address of the entry code
};

// The stages, in the order load_image runs them.
Result<SectionBases> place_sections(const ReadImage& in, std::uint32_t image_base,
                                    AddressSpace& memory);
Status apply_relocations(const ReadImage& in, const SectionBases& bases,
                         std::uint32_t service_table, AddressSpace& memory);
Result<std::vector<std::uint32_t>> resolve_dll_functions(const ReadImage& in,
                                                         const LoadServices& services);

Result<LoadedImage> load_image(const ReadImage& in, std::uint32_t image_base,
                               const LoadServices& services);

}  // namespace kv::image
