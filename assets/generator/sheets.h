// Contact sheets for docs/: every logo with its picture number and list
// item, the background beside a copy marked with the label rectangles, and
// the icon at its five sizes.
#pragma once

#include <vector>

#include "assets/generator/generator.h"
#include "assets/generator/text.h"

namespace kv::art {

Result<std::vector<GeneratedFile>> contact_sheets(const Fonts& fonts);

}  // namespace kv::art
