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

// Where this program's code binds the forms' events: the editor-created
// handler, the generate handler (0x4C) and the display fill.
inline constexpr window_tables::EventHandlers kHandlers = {0x22F0, 0x4C, 0x165};

inline const forms::FormSection& real_forms() {
  static const forms::FormSection section =
      window_tables::build_form_section(background_png(), kHandlers).value();
  return section;
}

}  // namespace kv::runtime::testing
