// Describes a read program image for people (text) or scripts (JSON):
// header, library references, sections with relocation counts by kind,
// identifier sites by group and sort, the DLL-function table and the entry.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "image/image_reader.h"
#include "inspect/print_tree.h"

namespace kv::image {

// Describes one section's content (the form data, say) as a tree of facts,
// the section's "content", rendered with the rest of the listing.
using SectionDescriber = std::function<Node(const Section& section)>;

struct PrintOptions {
  bool json = false;
  std::map<std::string, SectionDescriber, std::less<>> describers;  // by section name
};

std::string print_image(const ReadImage& image, const PrintOptions& options);

}  // namespace kv::image
