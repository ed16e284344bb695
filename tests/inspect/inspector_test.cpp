// kvtool image inspect on an image built by the writer, and on a broken one;
// kvtool forms units --lines on written form data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "image/abi.h"
#include "image/forms/forms_gbk.h"
#include "image/forms/forms_writer.h"
#include "image/program_image.h"
#include "inspect/print_tree.h"
#include "tests/common/kvtool_run.h"
#include "tests/common/sample_program.h"

namespace {

using ::testing::HasSubstr;

using kv::test::run_kvtool;
using kv::test::ToolRun;
using kv::test::write_temp_file;

TEST(ImageInspect, PrintsEveryPartOfAWrittenImage) {
  const auto p = kv::emu::build_sample_program(kv::emu::emit_open_window_routine);
  const std::string path = write_temp_file("kv_inspect_sample.img", p.bytes);
  const ToolRun text = run_kvtool("image inspect " + path);
  EXPECT_EQ(text.status, 0) << text.output;
  const std::string iext_identifier = "identifier: " + std::string(kv::image::kIextIdentifier);
  for (const std::string& part : std::initializer_list<std::string>{
           "library references:", "name: krnln", iext_identifier, "name: @reloc1",
           "kind 0 (service table): 11", "kind 3 (code): 1", "group 1:", "form: 2", "group 4:",
           "values: 0x10001", "DLL function names:", ": QueryPerformanceFrequency", "entry:"}) {
    EXPECT_THAT(text.output, HasSubstr(part));
  }
  const ToolRun json = run_kvtool("image inspect --json " + path);
  EXPECT_EQ(json.status, 0) << json.output;
  EXPECT_EQ(json.output.front(), '{');
  EXPECT_THAT(json.output, HasSubstr("\"kind 0 (service table)\":11"));
  EXPECT_THAT(json.output, HasSubstr("\"DLL function names\":{"));
  EXPECT_THAT(json.output, HasSubstr(":\"IsWow64Process\""));
  // A listing that cannot be written (a full disk) is an I/O error, exit 4.
  const ToolRun full = run_kvtool("image inspect " + path + " >/dev/full");
  EXPECT_TRUE(WIFEXITED(full.status) && WEXITSTATUS(full.status) == 4) << full.status;
  std::filesystem::remove(path);
}

// Every text of a listing, in both formats, goes through one escaper: a
// byte that is shown escaped never looks like the characters of its escape.
TEST(ImageInspect, ShowsEachTextUnambiguously) {
  using kv::image::Node;
  struct Case {
    const char* name;
    Node node;
    const char* text;  // the leaf as the text listing shows it
    const char* json;  // and as the JSON listing encodes it
  };
  const Case cases[] = {
      {"a control byte", Node::str("a\x01"), "a\\x01", R"("a\\x01")"},
      {"the characters of its escape", Node::str("a\\x01"), "a\\\\x01", R"("a\\\\x01")"},
      {"GBK bytes", Node::str("\xD6\xD0"), "\\xD6\\xD0", R"("\\xD6\\xD0")"},
      {"a UTF-8 text", Node::utf8("中\\"), "中\\\\", R"("中\\")"},
      {"a negative number", Node::integer(-21), "-21", "-21"},
      {"a truth value", Node::boolean(true), "true", "true"},
      {"nothing of its own", Node::none(), "(none)", "null"},
  };
  for (const auto& c : cases) {
    Node root;
    root.add("v", c.node);
    EXPECT_EQ(kv::image::render(root, false), std::string("v: ") + c.text + "\n") << c.name;
    EXPECT_EQ(kv::image::render(root, true), std::string(R"({"v":)") + c.json + "}\n") << c.name;
  }
}

// A list of texts shares one line only where each reads as one word; an
// empty text ends its line at the key.
TEST(ImageInspect, ShowsWhereEachTextOfAListEnds) {
  using kv::image::Node;
  struct Case {
    const char* name;
    std::vector<const char*> items;
    const char* text;
  };
  const Case cases[] = {
      {"words", {"a", "b"}, "v: a b\n"},
      {"texts with spaces", {"a b", "c"}, "v:\n  - a b\n  - c\n"},
      {"an empty text", {"a", ""}, "v:\n  - a\n  -\n"},
  };
  for (const auto& c : cases) {
    Node root;
    Node& list = root.add("v", Node::array());
    for (const char* item : c.items) list.add(Node::utf8(item));
    EXPECT_EQ(kv::image::render(root, false), c.text) << c.name;
  }
}

TEST(ImageInspect, RefusesABrokenImageWithANonZeroExit) {
  auto bytes = kv::emu::build_sample_program(kv::emu::emit_open_window_routine).bytes;
  bytes.resize(bytes.size() / 2);
  const std::string path = write_temp_file("kv_inspect_broken.img", bytes);
  const ToolRun r = run_kvtool("image inspect " + path);
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("program image: "));
  std::filesystem::remove(path);
}

// The units as lines for shell scripts: one per unit of each form, in
// stored order, every field present and no text able to split a line or a
// field (a caption with a tab, CR LF and a backslash; a caption "-"; no
// caption; an empty caption).
TEST(FormsUnits, ListsEveryUnitAsOneLineOfTabSeparatedFields) {
  using namespace kv::forms;
  using kv::abi::UnitType;
  const auto gbk = [](const char* utf8) { return utf8_to_gbk(utf8).value(); };
  const auto unit = [&](UnitType type, std::uint32_t id, const char* name, Geometry g,
                        PropertyBlock block) {
    Unit u;
    u.type = static_cast<std::uint32_t>(type);
    u.id = id;
    u.name = gbk(name);
    u.geometry = g;
    u.block = std::move(block);
    return u;
  };
  WindowBlock window;
  window.caption = gbk("数据生成器");
  LabelBlock tricky, dash, empty;
  tricky.caption = gbk("频率\t1\r\n2\\");
  dash.caption = "-";
  FormSection section;
  section.forms.push_back(
      Form{.id = 0x52010001,
           .units = {unit(UnitType::kWindow, 0x06010001, "窗口1", {50, 50, 400, 300}, window),
                     unit(UnitType::kLabel, 0x16010002, "标签1", {-8, 4, 120, 24}, tricky),
                     unit(UnitType::kLabel, 0x16010003, "标签2", {8, 40, 20, 20}, dash)}});
  section.forms.push_back(
      Form{.id = 0x52010002,
           .units = {unit(UnitType::kWindow, 0x06010004, "窗口2", {0, 0, 100, 100}, WindowBlock{}),
                     unit(UnitType::kEditBox, 0x16010005, "编辑框1", {1, 2, 3, 4}, EditBoxBlock{}),
                     unit(UnitType::kLabel, 0x16010006, "标签3", {5, 6, 7, 8}, empty)}});
  const auto bytes = write_form_section(section);
  ASSERT_TRUE(bytes) << bytes.error().message;
  const std::string path = write_temp_file("kv_units_lines.bin", *bytes);
  const ToolRun run = run_kvtool("forms units --lines " + path);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "0\t0\t0x06010001\t窗口1\twindow\t50\t50\t400\t300\t数据生成器\n"
            "0\t1\t0x16010002\t标签1\tlabel\t-8\t4\t120\t24\t频率\\t1\\r\\n2\\\\\n"
            "0\t2\t0x16010003\t标签2\tlabel\t8\t40\t20\t20\t\\-\n"
            "1\t0\t0x06010004\t窗口2\twindow\t0\t0\t100\t100\t-\n"
            "1\t1\t0x16010005\t编辑框1\tedit box\t1\t2\t3\t4\t-\n"
            "1\t2\t0x16010006\t标签3\tlabel\t5\t6\t7\t8\t-\n");
  // Without --lines, and on bytes that are no form data: refused.
  EXPECT_EQ(WEXITSTATUS(run_kvtool("forms units " + path).status), 2);
  const std::string broken =
      write_temp_file("kv_units_broken.bin", std::vector<std::uint8_t>(7, 0xFF));
  const ToolRun bad = run_kvtool("forms units --lines " + broken);
  EXPECT_TRUE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 3) << bad.output;
  std::filesystem::remove(path);
  std::filesystem::remove(broken);
}

// Usage errors exit with 2 in every group, before anything is read or
// written; help exits with 0.
TEST(KvtoolCommandLine, UsageErrorsExitWithTwoInEveryGroup) {
  struct Case {
    const char* args;
    int exit;
  };
  const Case cases[] = {
      {"", 2},
      {"nosuchgroup verb", 2},
      {"payload", 2},
      {"payload list", 2},
      {"image inspect", 2},
      {"image inspect --yaml x", 2},
      {"image build", 2},
      {"assets generate", 2},
      {"assets generate a b c", 2},
      {"const write --assets x", 2},
      {"const pictures x", 2},
      {"forms write --background x", 2},
      {"forms inspect a b", 2},
      {"exe build -o x a b", 2},
      {"exe inspect", 2},
      {"--help", 0},
      {"forms write --help", 0},
      {"image inspect /nonexistent/kv-image", 4},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_kvtool(c.args);
    EXPECT_TRUE(WIFEXITED(r.status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(r.status), c.exit) << c.args << "\n" << r.output;
  }
}

}  // namespace
