// The runtime's start against a fake system: which library is loaded from
// where, in which order, and the exact refusal of every failure.
#include "runtime/core/start_sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/text_codec.h"
#include "tests/common/one_language.h"

namespace kv::runtime {
namespace {

const std::u16string kFolder = u"C:\\Temp\\E_N60005\\";

// Libraries as files of the fake's folder: each a description, or none.
class FakeStartSystem final : public StartSystem {
 public:
  std::optional<std::u16string> hand_over = kFolder + u"|krnln.fnr|iext.fne";
  std::map<std::u16string, std::optional<UnitLibrary>> files;
  std::map<std::u16string, std::uint32_t>
      load_errors;                  // path -> error of a file that will not load
  std::vector<std::string> loaded;  // paths, UTF-8, in order

  std::optional<std::u16string> verified_libraries() override { return hand_over; }
  Module load_library(const std::u16string& path, std::uint32_t& error) override {
    loaded.push_back(utf8_from_utf16(path));
    if (auto e = load_errors.find(path); e != load_errors.end()) {
      error = e->second;
      return nullptr;
    }
    auto it = files.find(path);
    if (it == files.end()) {
      error = 126;  // the module was not found
      return nullptr;
    }
    return &it->second;
  }
  const UnitLibrary* unit_library(Module module) override {
    auto* units = static_cast<std::optional<UnitLibrary>*>(module);
    return units->has_value() ? &units->value() : nullptr;
  }
  std::uint32_t start_error = 0;     // what start() gives
  std::vector<std::string> started;  // names of the libraries started, in order
  std::uint32_t start_units(const UnitLibrary& library) override {
    if (start_error == 0) started.push_back(library.name ? library.name : "");
    return start_error;
  }
};

std::vector<image::LibraryReference> references() {
  const auto standard = image::standard_libraries();
  return {standard.begin(), standard.end()};
}

// Never called: the fake's start_units stands for start().
std::uint32_t KV_LIBRARY_CALL no_start() { return 0; }
void KV_LIBRARY_CALL no_end() {}

UnitLibrary describing(const image::LibraryReference& ref) {
  return {kUnitLibraryLayout, nullptr, nullptr, ref.major, ref.minor, 0, nullptr, no_start, no_end};
}

struct StartCase {
  const char* name;
  std::function<void(FakeStartSystem&, std::vector<image::LibraryReference>&)> setup;
  std::string refusal;                // the box, "" when the start goes on
  std::string english;                // the trace's text of the refusal
  std::vector<std::string> loaded{};  // the paths asked for, in order
};

const std::string kIext = "C:\\Temp\\E_N60005\\iext.fne";

// The description of iext as the fake holds it, with its texts alive.
struct Described {
  std::string name, identifier;
};
Described& iext_texts() {
  static Described d{references()[1].name, references()[1].identifier};
  return d;
}
void put_iext(FakeStartSystem& s, const std::u16string& file, std::uint32_t major_change = 0) {
  UnitLibrary u = describing(references()[1]);
  u.name = iext_texts().name.c_str();
  u.identifier = iext_texts().identifier.c_str();
  u.major += major_change;
  s.files[kFolder + file] = u;
}

const StartCase kCases[] = {
    {"the_verified_library",
     [](FakeStartSystem& s, auto&) { put_iext(s, u"iext.fne"); },
     "",
     "",
     {kIext}},
    {"verified_in_another_letter_case",
     [](FakeStartSystem& s, auto&) {
       s.hand_over = kFolder + u"|krnln.fnr|IEXT.FNE";
       put_iext(s, u"IEXT.FNE");
     },
     "",
     "",
     {"C:\\Temp\\E_N60005\\IEXT.FNE"}},
    {"only_the_fnr_verified",
     [](FakeStartSystem& s, auto&) {
       s.hand_over = kFolder + u"|krnln.fnr|iext.fnr";
       put_iext(s, u"iext.fnr");
       put_iext(s, u"iext.fne");  // beside it, unverified: never loaded
     },
     "",
     "",
     {"C:\\Temp\\E_N60005\\iext.fnr"}},
    {"verified_folder_outside_the_code_page",
     [](FakeStartSystem& s, auto&) {
       s.hand_over = u"C:\\users\\张三\\Temp\\E_N60005\\|krnln.fnr|iext.fne";
       s.files[u"C:\\users\\张三\\Temp\\E_N60005\\iext.fne"] = std::nullopt;
       UnitLibrary u = describing(references()[1]);
       u.name = iext_texts().name.c_str();
       u.identifier = iext_texts().identifier.c_str();
       s.files[u"C:\\users\\张三\\Temp\\E_N60005\\iext.fne"] = u;
     },
     "",
     "",
     {"C:\\users\\张三\\Temp\\E_N60005\\iext.fne"}},
    // A library the launcher did not verify is missing, whatever lies in
    // the folder: no other name is tried.
    {"not_verified",
     [](FakeStartSystem& s, auto&) {
       s.hand_over = kFolder + u"|krnln.fnr";
       put_iext(s, u"iext.fne");
     },
     "缺少支持库 “iext”，程序无法运行。", "the support library \"iext\" is missing"},
    {"not_started_by_the_launcher",
     [](FakeStartSystem& s, auto&) {
       s.hand_over.reset();
       put_iext(s, u"iext.fne");
     },
     "缺少支持库 “iext”，程序无法运行。", "the support library \"iext\" is missing"},
    {"verified_but_gone",
     {},
     "支持库 “iext” 无法装载（系统错误 126）：" + kIext,
     "the support library \"iext\" cannot be loaded (system error 126): " + kIext,
     {kIext}},
    {"verified_but_not_a_library",
     [](FakeStartSystem& s, auto&) { s.load_errors[kFolder + u"iext.fne"] = 193; },
     "支持库 “iext” 无法装载（系统错误 193）：" + kIext,
     "the support library \"iext\" cannot be loaded (system error 193): " + kIext,
     {kIext}},
    {"no_description",
     [](FakeStartSystem& s, auto&) { s.files[kFolder + u"iext.fne"] = std::nullopt; },
     "支持库 “iext” 无效：它没有说明自己。",
     "the support library \"iext\" does not describe itself",
     {kIext}},
    {"another_version",
     [](FakeStartSystem& s, auto&) { put_iext(s, u"iext.fne", 1); },
     "支持库与程序不符：支持库 2 “iext”：版本 3.0 无法满足所要求的版本 2.0",
     "a support library does not serve the program: library 2 \"iext\": version 3.0 cannot "
     "serve version 2.0",
     {kIext}},
    {"no_start_function",
     [](FakeStartSystem& s, auto&) {
       put_iext(s, u"iext.fne");
       s.files[kFolder + u"iext.fne"]->start = nullptr;
     },
     "支持库 “iext” 无效：它没有说明自己。",
     "the support library \"iext\" does not describe itself",
     {kIext}},
    {"classes_not_registered",
     [](FakeStartSystem& s, auto&) {
       put_iext(s, u"iext.fne");
       s.start_error = 1410;  // the class exists already
     },
     "支持库 “iext” 无法注册它的窗口类（系统错误 1410）。",
     "the support library \"iext\" cannot register its window classes (system error 1410)",
     {kIext}},
    {"name_not_a_stem",
     [](FakeStartSystem& s, auto& refs) {
       refs[1].name = "..\\iext";
       put_iext(s, u"iext.fne");
     },
     "程序映像引用的支持库名称无效（库 2）。", "library 2 has no valid name"},
    {"no_references", [](FakeStartSystem&, auto& refs) { refs.clear(); },
     "程序映像没有引用核心支持库。", "the program image names no kernel library"},
    {"another_kernel",
     [](FakeStartSystem&, auto& refs) { refs[0].identifier = std::string(32, '0'); },
     "核心支持库与程序不符：支持库 1 “krnln”：标识符是 " + kernel_library().identifier +
         "，而不是 " + std::string(32, '0'),
     "the kernel library does not serve the program: library 1 \"krnln\": identifier " +
         kernel_library().identifier + " instead of " + std::string(32, '0')},
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartSequenceTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartSequenceTest, LoadsOnlyVerifiedLibrariesOrRefusesWithTheStatedText) {
  const StartCase& c = GetParam();
  FakeStartSystem system;
  auto refs = references();
  if (c.setup) c.setup(system, refs);
  auto started = start_libraries(refs, kernel_library(), system);
  if (c.refusal.empty()) {
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_NE(started->extension, nullptr);
    EXPECT_EQ(std::string(started->extension->name), refs[1].name);
    EXPECT_EQ(system.started, std::vector<std::string>{refs[1].name});
  } else {
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message_zh, c.refusal);
    EXPECT_EQ(started.error().message, c.english);
    // The box may name the library, its file and folder, and the kernel's identifier.
    EXPECT_TRUE(kv::test::is_one_language(
        started.error(), {"iext", "krnln", "iext.fne", "Temp", kernel_library().identifier}));
    EXPECT_TRUE(system.started.empty());
  }
  EXPECT_EQ(system.loaded, c.loaded);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartSequenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartSequenceTest, ReadsTheHandOverText) {
  const VerifiedLibraries v = parse_verified_libraries(u"C:\\T\\|krnln.fnr||iext.fne");
  EXPECT_EQ(v.folder, u"C:\\T\\");
  EXPECT_EQ(v.names, (std::vector<std::u16string>{u"krnln.fnr", u"iext.fne"}));
  EXPECT_EQ(parse_verified_libraries(u"C:\\T\\").names.size(), 0u);
  // Both verified: the .fne, as the launcher writes both names.
  EXPECT_EQ(verified_file(parse_verified_libraries(u"C:\\|iext.fnr|iext.fne"), "iext"),
            u"iext.fne");
}

}  // namespace
}  // namespace kv::runtime
