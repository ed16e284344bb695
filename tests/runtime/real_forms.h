// The form data the program is built from (the window tables with the
// real background picture), for the runtime's host tests.
#pragma once

#include <fstream>
#include <iterator>
#include <vector>

#include "app/window_tables.h"

namespace kv::runtime::testing {

inline std::vector<std::uint8_t> background_png() {
  std::ifstream in(KV_BACKGROUND_PNG, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline const forms::FormSection& real_forms() {
  static const forms::FormSection section =
      forms::build_form_section(background_png(), {0x22F0, 0x4C, 0x165}).value();
  return section;
}

}  // namespace kv::runtime::testing
