// The artwork generator: draws every picture of the product from code and
// writes it. The same calls serve `kvtool assets generate` and the test that
// checks the committed files are reproduced byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace kv::art {

struct GeneratedFile {
  std::string path;  // relative to the assets folder, e.g. "logos/logo-151.bmp"
  std::vector<std::uint8_t> bytes;
};

// Every file of assets/ that the generator owns.
Result<std::vector<GeneratedFile>> generate_assets();

// Contact sheets for docs/: the logos and the background.
Result<std::vector<GeneratedFile>> generate_sheets();

// The path of a logo picture's file, relative to the assets folder, named
// by the key that owns the picture ("logos/logo-027.png" for picture 26).
std::string logo_file(int picture);

// Writes files below dir, creating folders as needed.
Status write_files(const std::string& dir, const std::vector<GeneratedFile>& files);

}  // namespace kv::art
