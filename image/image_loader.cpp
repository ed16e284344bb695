// Program image loader stages.
#include "image/image_loader.h"

#include <map>
#include <utility>

#include "base/printable.h"
#include "image/image_error.h"

namespace kv::image {

Result<SectionBases> place_sections(const ReadImage& in, std::uint32_t image_base,
                                    AddressSpace& memory) {
  SectionBases out;
  const auto& sections = in.image.sections;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const Section& s = sections[k];
    std::uint32_t base = 0;
    if (s.stored) {
      const std::uint64_t at = std::uint64_t{image_base} + in.layout.sections[k].data_offset;
      if (at + s.data.size() > 0x100000000ull) {
        return image_error("place: section %s would end past 4 GiB",
                           "放置：段 %s 的结尾会超出 4 GiB", printable(s.name).c_str());
      }
      base = static_cast<std::uint32_t>(at);
    } else {
      auto block = memory.map_block(s.memory_size);
      if (!block) {
        return image_caused_by(image_error("place: no block of 0x%X bytes for section %s",
                                           "放置：取不到 0x%X 字节的内存块给段 %s", s.memory_size,
                                           printable(s.name).c_str()),
                               block.error());
      }
      base = *block;
    }
    out.bases.push_back(base);
    if (s.name == kConstName) out.const_base = base;
    if (s.name == kCodeName) out.code_base = base;
    if (s.name == kVarName) out.var_base = base;
  }
  return out;
}

Status apply_relocations(const ReadImage& in, const SectionBases& bases,
                         std::uint32_t service_table, AddressSpace& memory) {
  const Section* code = in.image.find(kCodeName);
  // Indexed by relocation kind; the reader has refused kinds 4..7.
  const std::uint32_t targets[kRelocationKindCount] = {service_table, bases.const_base,
                                                       bases.var_base, bases.code_base};
  for (const Relocation& rel : code->relocations) {
    const std::uint32_t at = bases.code_base + rel.site;
    std::uint32_t value = 0;
    if (auto s = memory.read_u32(at, value); !s) {
      return image_caused_by(image_error("relocate: site 0x%X", "重定位：位置 0x%X", rel.site),
                             s.error());
    }
    value += targets[static_cast<std::uint32_t>(rel.kind)];  // modulo 2^32
    if (auto s = memory.write_u32(at, value); !s) {
      return image_caused_by(image_error("relocate: site 0x%X", "重定位：位置 0x%X", rel.site),
                             s.error());
    }
  }
  return Ok{};
}

Result<std::vector<std::uint32_t>> resolve_dll_functions(const ReadImage& in,
                                                         const LoadServices& services) {
  std::vector<std::uint32_t> out;
  // Entries that name the same two texts are resolved once: the table's
  // length does not multiply the work of copying long names.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> resolved;
  for (std::size_t i = 0; i < in.image.dll_functions.size(); ++i) {
    const auto& f = in.image.dll_functions[i];
    const auto names = std::make_pair(f.library_name, f.function_name);
    if (auto known = resolved.find(names); known != resolved.end()) {
      out.push_back(known->second);
      continue;
    }
    auto library = const_text(in.image, f.library_name);
    auto function = const_text(in.image, f.function_name);
    if (!library || !function) {
      return image_error("DLL function %zu: names unreadable", "DLL 函数 %zu：名称无法读取", i);
    }
    if (!services.resolve) {
      return image_error("DLL function %zu: no resolver", "DLL 函数 %zu：没有解析服务", i);
    }
    auto address = services.resolve(*library, *function);
    if (!address) {
      return image_caused_by(
          image_error("DLL function %zu (%s in %s)", "DLL 函数 %zu（%s，在 %s 中）", i,
                      printable(*function).c_str(), printable(*library).c_str()),
          address.error());
    }
    resolved.emplace(names, *address);
    out.push_back(*address);
  }
  return out;
}

Result<LoadedImage> load_image(const ReadImage& in, std::uint32_t image_base,
                               const LoadServices& services) {
  if (!services.memory) return image_error("load: no address space", "装载：没有地址空间");
  LoadedImage out;
  auto bases = place_sections(in, image_base, *services.memory);
  if (!bases) return bases.error();
  out.bases = std::move(bases.value());
  if (auto s = apply_relocations(in, out.bases, services.service_table, *services.memory); !s) {
    return s.error();
  }
  if (services.identifier_sites) {
    if (auto s = services.identifier_sites(in.sites, out.bases.code_base); !s) {
      return image_caused_by(image_error("identifier sites", "标识符位置"), s.error());
    }
  }
  auto dll = resolve_dll_functions(in, services);
  if (!dll) return dll.error();
  out.dll_functions = std::move(dll.value());
  out.entry = out.bases.code_base + in.image.entry;
  return out;
}

}  // namespace kv::image
