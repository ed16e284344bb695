// The logo pictures: badges of our own design, one per picture of the
// constant pool, in the family's colours with the family name as lettering.
#pragma once

#include "assets/generator/canvas.h"
#include "assets/generator/text.h"

namespace kv::art {

// Picture 1.. in pool order, at its kind's size, opaque.
Canvas draw_logo(const Fonts& fonts, int picture);

}  // namespace kv::art
