// Fuzz target: the container reader as kvtool exe inspect uses it, with the
// input as the whole executable file: headers, sections, imports, the
// resource tree, and every version block and icon group it finds. Besides
// crashes, scripts/fuzz.sh's memory and time limits catch tables that make
// the reader's work grow beyond the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "launcher/host/container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto exe = kv::container::read_executable(file);
  if (!exe) return 0;
  (void)kv::container::image_section_data(*exe, file);
  for (const auto& resource : exe->resources) {
    if (resource.type.named) continue;
    if (resource.type.id == kv::container::kResourceVersion) {
      (void)kv::container::read_version_block(resource.data);
    } else if (resource.type.id == kv::container::kResourceIconGroup) {
      (void)kv::container::read_icon_group(resource.data);
    }
  }
  return 0;
}
