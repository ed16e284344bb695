// Describes a read program image for people (text) or scripts (JSON):
// header, library references, sections with relocation counts by kind,
// identifier sites by group and sort, the DLL-function table and the entry.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "image/image_reader.h"

namespace kv::image {

// Describes one section's content (the form data, say). In text mode the
// result is printed as indented lines under the section; in JSON mode it
// must be one JSON value and becomes the section's "content".
using SectionDescriber = std::function<std::string(const Section& section, bool json)>;

struct PrintOptions {
  bool json = false;
  std::map<std::string, SectionDescriber, std::less<>> describers;  // by section name
};

std::string print_image(const ReadImage& image, const PrintOptions& options);

}  // namespace kv::image
