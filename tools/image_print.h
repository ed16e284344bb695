// How kvtool prints a program image wherever it finds one (an image file, the
// executable's image section): the image printer with the form section
// listed window by window.
#pragma once

#include "inspect/image_printer.h"

namespace kv::tool {

image::PrintOptions image_print_options(bool json);

}  // namespace kv::tool
