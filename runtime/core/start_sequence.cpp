// The runtime's start: which libraries are loaded, from where, in which
// order, and the refusal of each failure.
#include "runtime/core/start_sequence.h"

#include <algorithm>

#include "launcher/handover.h"
#include "runtime/core/text_codec.h"

namespace kv::runtime {
namespace {

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char16_t x, char16_t y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_library_stem(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace

VerifiedLibraries parse_verified_libraries(std::u16string_view text) {
  VerifiedLibraries verified;
  bool first = true;
  for (;;) {
    const std::size_t end = text.find(launcher::kVerifiedSeparator);
    const std::u16string_view part = text.substr(0, end);
    if (first) {
      verified.folder = part;
    } else if (!part.empty()) {
      verified.names.emplace_back(part);
    }
    first = false;
    if (end == std::u16string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return verified;
}

std::u16string verified_file(const VerifiedLibraries& verified, std::string_view stem) {
  for (const char16_t* suffix : {u".fne", u".fnr"}) {
    const std::u16string wanted = utf16_from_utf8(stem) + suffix;
    for (const std::u16string& name : verified.names) {
      if (equal_ignoring_case(name, wanted)) return name;
    }
  }
  return {};
}

Result<StartedLibraries> start_libraries(const std::vector<image::LibraryReference>& references,
                                         const AvailableLibrary& kernel, StartSystem& system) {
  if (references.empty()) {
    return make_error("the program image names no kernel library", "程序映像没有引用核心支持库。");
  }
  if (auto ok = check_library(references[0], 1, kernel); !ok) {
    return caused_by(
        make_error("the kernel library does not serve the program", "核心支持库与程序不符"),
        ok.error());
  }
  StartedLibraries started;
  if (references.size() == 1) return started;
  const auto text = system.verified_libraries();
  const VerifiedLibraries verified = text ? parse_verified_libraries(*text) : VerifiedLibraries{};
  for (std::uint32_t i = 1; i < references.size(); ++i) {
    const image::LibraryReference& ref = references[i];
    const std::uint32_t number = i + 1;
    if (!is_library_stem(ref.name)) {
      return make_error("library " + std::to_string(number) + " has no valid name",
                        "程序映像引用的支持库名称无效（库 " + std::to_string(number) + "）。");
    }
    const std::string library = "the support library \"" + ref.name + "\"";
    const std::string library_zh = "支持库 “" + ref.name + "”";
    const std::u16string file = verified_file(verified, ref.name);
    if (file.empty() || verified.folder.empty()) {
      return make_error(library + " is missing", "缺少" + library_zh + "，程序无法运行。");
    }
    const std::u16string path = verified.folder + file;
    std::uint32_t error = 0;
    StartSystem::Module module = system.load_library(path, error);
    if (module == nullptr) {
      const std::string code = std::to_string(error), where = utf8_from_utf16(path);
      return make_error(library + " cannot be loaded (system error " + code + "): " + where,
                        library_zh + " 无法装载（系统错误 " + code + "）：" + where);
    }
    started.modules.push_back(module);
    const Error undescribed =
        make_error(library + " does not describe itself", library_zh + " 无效：它没有说明自己。");
    const UnitLibrary* units = system.unit_library(module);
    if (!units || units->layout != kUnitLibraryLayout || !units->name || !units->identifier) {
      return undescribed;
    }
    const AvailableLibrary found{units->name, units->identifier, units->major, units->minor};
    if (auto ok = check_library(ref, number, found); !ok) {
      return caused_by(
          make_error("a support library does not serve the program", "支持库与程序不符"),
          ok.error());
    }
    if (!units->start || !units->end) return undescribed;
    if (const std::uint32_t error = system.start_units(*units); error != 0) {
      const std::string code = std::to_string(error);
      return make_error(library + " cannot register its window classes (system error " + code + ")",
                        library_zh + " 无法注册它的窗口类（系统错误 " + code + "）。");
    }
    if (number == 2) started.extension = units;
  }
  return started;
}

}  // namespace kv::runtime
