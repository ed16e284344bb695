// The program's icon: a processor package with a large K on its die, drawn
// at 256, 128, 48, 32 and 16 pixels and written as one .ico file.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/generator/canvas.h"
#include "assets/generator/text.h"
#include "base/result.h"

namespace kv::art {

inline constexpr int kIconSizes[] = {256, 128, 48, 32, 16};

Canvas draw_icon(int size);
Result<std::vector<std::uint8_t>> make_icon();

}  // namespace kv::art
