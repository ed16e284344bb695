// The program's own routines, run from the real program image in the
// emulator against the recording fake runtime: the logo index of the
// generate handler, the picture and the field transfers of the display
// fill, the live values, and the whole click from the entry sequence.
#include "app/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/constants.h"
#include "app/handlers.h"
#include "app/logo_table.h"
#include "app/window_tables.h"
#include "image/forms/forms_gbk.h"
#include "image/forms/forms_reader.h"
#include "tests/common/test_files.h"
#include "tests/emu/fake_runtime.h"
#include "tests/runtime/fake_window_system.h"

namespace kv::emu {
namespace {

using abi::Property;
using abi::Service;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using window_tables::kDisplayForm;
using window_tables::kDisplayWindowUnit;
using window_tables::kEditorForm;

const program::BuiltProgram& program() {
  static const program::BuiltProgram p = [] {
    const auto background = test::read_bytes(test::source_path("assets/display-background.png"));
    auto built = program::build_program(test::committed_pictures(), background);
    if (!built) throw std::runtime_error(built.error().message);
    return std::move(built.value());
  }();
  return p;
}
const handlers::RoutineOffsets& routines() { return program().routines; }

std::uint32_t editor(std::string_view name) {
  auto id = window_tables::control_identifier(kEditorForm, name);
  if (!id) throw std::runtime_error("no editor control " + std::string(name));
  return *id;
}
std::uint32_t display(std::string_view name) {
  auto id = window_tables::control_identifier(kDisplayForm, name);
  if (!id) throw std::runtime_error("no display control " + std::string(name));
  return *id;
}
std::uint32_t u32(Property p) { return static_cast<std::uint32_t>(p); }

// A fake runtime with the real image loaded.
std::unique_ptr<FakeRuntime> loaded() {
  auto rt = std::make_unique<FakeRuntime>();
  const auto& assembled = program().assembled;
  if (auto s = rt->load(assembled.written.bytes, assembled.code.rdtsc_sites); !s) {
    throw std::runtime_error(s.error().message);
  }
  return rt;
}

std::uint32_t logo_index(FakeRuntime& rt) { return rt.machine().u32(rt.loaded().bases.var_base); }

// The property indices read from one control, in call order.
std::vector<std::uint32_t> read_properties(const FakeRuntime& rt, std::uint32_t control) {
  std::vector<std::uint32_t> out;
  for (const auto& c : rt.calls_of(Service::kPropertyRead)) {
    if (c.words[1] == control) out.push_back(c.words[2]);
  }
  return out;
}
int reads_of(const FakeRuntime& rt, std::uint32_t control) {
  return static_cast<int>(read_properties(rt, control).size());
}

// ---- generate handler: the logo index

struct LogoCase {
  const char* name;
  std::uint32_t list1, list2, list3;  // current item positions
  std::int32_t logo_index;
  int reads2, reads3;  // how often lists 2 and 3 are read
};
void PrintTo(const LogoCase& c, std::ostream* os) { *os << c.name; }
class LogoIndex : public ::testing::TestWithParam<LogoCase> {};

TEST_P(LogoIndex, ComesFromTheThreeListsAfterTheHint) {
  const LogoCase& k = GetParam();
  auto rt = loaded();
  rt->machine().set_u32(rt->loaded().bases.var_base, 999);  // an earlier click's value
  rt->set_property({kEditorForm, editor("选择列表框1"), 0xE}, PropertyValue::number(k.list1));
  rt->set_property({kEditorForm, editor("选择列表框2"), 0xE}, PropertyValue::number(k.list2));
  rt->set_property({kEditorForm, editor("选择列表框3"), 0xE}, PropertyValue::number(k.list3));
  auto run = rt->run_routine(routines().generate);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(static_cast<std::int32_t>(logo_index(*rt)), k.logo_index);
  EXPECT_EQ(reads_of(*rt, editor("选择列表框1")), 1);
  EXPECT_EQ(reads_of(*rt, editor("选择列表框2")), k.reads2);
  EXPECT_EQ(reads_of(*rt, editor("选择列表框3")), k.reads3);
  // The hint first, the lists, then the display window.
  const auto& calls = rt->calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().service, Service::kCommand);
  EXPECT_EQ(calls.front().registers.ebx, abi::kCommandMessageBox);
  EXPECT_EQ(calls.front().words[1],
            rt->const_address(*constants::const_offset(constants::kEscHint)));
  EXPECT_EQ(calls.back().service, Service::kCommand);
  EXPECT_EQ(calls.back().registers.ebx, abi::kCommandOpenWindow);
  EXPECT_THAT(calls.back().words,
              ElementsAre(3u, kDisplayForm, kDisplayWindowUnit, abi::kTypeWindow, 0u, 0u, 0u, 1u,
                          0u, abi::kTypeLogical));
  EXPECT_THAT(rt->problems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Generate, LogoIndex,
    ::testing::Values(
        LogoCase{"DefaultIntel", 1, 7, 1, 1, 0, 0}, LogoCase{"LastIntel", 71, 0, 0, 71, 0, 0},
        LogoCase{"DefaultAmd", 0, 1, 1, 75, 1, 0}, LogoCase{"LastAmd", 0, 50, 0, 124, 1, 0},
        LogoCase{"Zhaoxin", 0, 0, 1, 151, 1, 1}, LogoCase{"AllNone", 0, 0, 0, 150, 1, 1},
        LogoCase{"NoCurrentItemInList1", 0xFFFFFFFF, 3, 1, -1, 0, 0},
        LogoCase{"NoCurrentItemInList2", 0, 0xFFFFFFFF, 1, 73, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- display fill

// Scripts every control the display fill and the live values read: texts
// for the fields, unchecked boxes, the suffix captions; an override of a
// field or a check box replaces its value.
// The property a field's text is read through: 8 for an edit box, 9 for a
// combo box.
std::uint32_t text_property(forms::UnitType kind) {
  return kind == forms::UnitType::kEditBox ? u32(Property::kText) : u32(Property::kComboText);
}

void script_editor(FakeRuntime& rt, const std::map<std::string, PropertyValue>& overrides = {}) {
  std::map<std::string, std::uint32_t> property;
  for (const auto& f : window_tables::editor_fields()) {
    const std::string name(f.control);
    property[name] = text_property(f.kind);
    rt.set_property({kEditorForm, editor(name), property[name]},
                    PropertyValue::of_text(name + " text"));
  }
  for (const auto& live : handlers::live_fields()) {
    property[std::string(live.check_box)] = u32(Property::kChecked);
    rt.set_property({kEditorForm, editor(live.check_box), u32(Property::kChecked)},
                    PropertyValue::number(0));
  }
  for (const auto& [name, value] : overrides) {
    ASSERT_TRUE(property.count(name)) << name << " is no field or live value's check box";
    rt.set_property({kEditorForm, editor(name), property[name]}, value);
  }
  rt.set_property({kDisplayForm, display("标签1"), 8}, PropertyValue::of_text(".00 MHz"));
  rt.set_property({kDisplayForm, display("标签2"), 8}, PropertyValue::of_text(" KBytes"));
}

struct PictureCase {
  std::int32_t logo_index;
  std::int32_t shows_like;  // logo index whose picture it shows; 0 for none
};
class LogoPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(LogoPicture, IsTheLogoTablesConstantOrNothing) {
  const PictureCase& k = GetParam();
  auto rt = loaded();
  script_editor(*rt);
  rt->machine().set_u32(rt->loaded().bases.var_base, static_cast<std::uint32_t>(k.logo_index));
  auto run = rt->run_routine(routines().display_fill);
  ASSERT_TRUE(run) << run.error().message;
  const PropertyKey frame{kDisplayForm, display("图片框1"), u32(Property::kPicture)};
  int picture_writes = 0;
  for (const auto& c : rt->calls_of(Service::kPropertyWrite))
    picture_writes += c.words[1] == frame.control;
  if (k.shows_like == 0) {
    EXPECT_EQ(picture_writes, 0) << "logo index " << k.logo_index;
  } else {
    EXPECT_EQ(picture_writes, 1);
    const auto& w = rt->writes().at(frame);
    EXPECT_EQ(w.value0, rt->const_address(*constants::logo_const_offset(k.shows_like)));
    EXPECT_EQ(w.value1, 0u);
    // A byte-array constant: 1, the byte count, then the picture file.
    const auto head = rt->machine().read(w.value0, 12);
    EXPECT_EQ(head[0], 1);
    const bool png = head[8] == 0x89 && head[9] == 'P';
    const bool bmp = head[8] == 'B' && head[9] == 'M';
    EXPECT_EQ(png, k.logo_index == 27) << "only logo index 27 shows the PNG";
    EXPECT_TRUE(png || bmp);
  }
  EXPECT_THAT(rt->problems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    DisplayFill, LogoPicture,
    ::testing::Values(PictureCase{1, 1}, PictureCase{26, 1}, PictureCase{27, 27},
                      PictureCase{71, 71}, PictureCase{75, 75}, PictureCase{88, 75},
                      PictureCase{124, 124}, PictureCase{151, 151}, PictureCase{74, 0},
                      PictureCase{150, 0}, PictureCase{72, 0}, PictureCase{73, 0},
                      PictureCase{-1, 0}, PictureCase{0, 0}, PictureCase{152, 0}),
    [](const auto& info) {
      const auto i = info.param.logo_index;
      return (i < 0 ? "Minus" + std::to_string(-i) : std::to_string(i));
    });

// Logo 1 and 26, and 75 and 88, name the same picture; every other key
// its own; every picture is reached.
TEST(LogoTable, EveryKeyWithAPictureNamesItsOwnConstantButTheTwoShared) {
  std::map<std::uint32_t, std::vector<std::int32_t>> keys_of;
  for (const auto& e : constants::logo_table()) {
    if (e.picture == 0) continue;
    keys_of[*constants::logo_const_offset(e.logo_index)].push_back(e.logo_index);
  }
  EXPECT_EQ(keys_of.size(), static_cast<std::size_t>(constants::picture_count()));
  std::vector<std::vector<std::int32_t>> shared;
  for (const auto& [offset, keys] : keys_of) {
    if (keys.size() > 1) shared.push_back(keys);
  }
  EXPECT_THAT(shared, ElementsAre(ElementsAre(1, 26), ElementsAre(75, 88)));
}

TEST(DisplayFill, CopiesEveryTransferByteForByteAndReleasesEachTextOnce) {
  auto rt = loaded();
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "\xD3\xA2\xCC\xD8\xB6\xFB abc ";  // GBK, 4000 bytes
  script_editor(*rt, {{"组合框3", PropertyValue::null_text()},                 // a cleared field
                      {"组合框23", PropertyValue::of_text(long_text)},
                      {"组合框7", PropertyValue::of_text("\r\n \t trailing ")}});
  auto run = rt->run_routine(routines().display_fill);
  ASSERT_TRUE(run) << run.error().message;
  const auto transfers = handlers::field_transfers();
  ASSERT_FALSE(transfers.empty());
  for (const auto& t : transfers) {
    const auto& w = rt->writes().at({kDisplayForm, display(t.target), 8});
    const std::string source(t.source);
    if (source == "组合框3") {
      EXPECT_EQ(w.value0, 0u) << "a null text is written as null";
    } else if (source == "组合框23") {
      EXPECT_EQ(w.text, long_text);
    } else if (source == "组合框7") {
      EXPECT_EQ(w.text, "\r\n \t trailing ");
    } else {
      EXPECT_EQ(w.text, source + " text") << t.target;
    }
    EXPECT_EQ(w.value1, 0u);
    // the edit box through property 8, every combo box through 9
    const window_tables::EditorField* field = nullptr;
    for (const auto& f : window_tables::editor_fields()) field = f.control == t.source ? &f : field;
    ASSERT_NE(field, nullptr) << t.source;
    EXPECT_THAT(read_properties(*rt, editor(t.source)), ElementsAre(text_property(field->kind)))
        << t.source;
  }
  // The texts of the transfers and the editor texts of the live values,
  // each released once; the null one is not released.
  EXPECT_EQ(rt->calls_of(Service::kRelease).size(),
            transfers.size() - 1 + handlers::live_fields().size());
  // Every value label was written exactly once, and nothing else.
  std::map<std::uint32_t, int> label_writes;
  for (const auto& c : rt->calls_of(Service::kPropertyWrite)) {
    if (c.words[2] == 8) ++label_writes[c.words[1]];
  }
  for (const auto& label : window_tables::display_value_labels()) {
    EXPECT_EQ(label_writes[label.id], 1) << window_tables::value_label_name(label.number);
  }
  EXPECT_EQ(label_writes.size(), window_tables::display_value_labels().size());
  EXPECT_THAT(rt->problems(), IsEmpty());
}

// ---- live values

struct LiveCase {
  const char* name;
  bool clock, width, level2;  // check boxes
  std::uint64_t ticks;        // rdtsc advance over the measured second
  bool wow64;
  std::uint32_t level2_kb;
  const char* core_speed;   // 透明标签25
  const char* bus_speed;    // 透明标签27
  const char* level2_text;  // 透明标签10
};
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }
class LiveValues : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveValues, ShowMeasurementsWithTheirSuffixOrTheEditorsText) {
  const LiveCase& k = GetParam();
  auto rt = loaded();
  script_editor(*rt, {{"选择框1", PropertyValue::number(k.clock)},
                      {"选择框2", PropertyValue::number(k.width)},
                      {"选择框4", PropertyValue::number(k.level2)}});
  rt->queue_rdtsc(5'000'000'000ull);
  rt->queue_rdtsc(5'000'000'000ull + k.ticks);
  rt->set_performance(10'000'000, 123'456, 1'000'000);
  rt->set_wow64(k.wow64);
  rt->set_cpuid(0x80000006, {0x11, 0x22, (k.level2_kb << 16) | 0x40, 0x33});
  auto run = rt->run_routine(routines().live_values);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(rt->writes().at({kDisplayForm, display("透明标签25"), 8}).text, k.core_speed);
  EXPECT_EQ(rt->writes().at({kDisplayForm, display("透明标签27"), 8}).text, k.bus_speed);
  EXPECT_EQ(rt->writes().at({kDisplayForm, display("透明标签10"), 8}).text, k.level2_text);
  // A measurement runs only for a checked box.
  int qpf = 0, wow = 0;
  for (const auto& c : rt->dll_calls()) {
    qpf += c.function == "QueryPerformanceFrequency";
    wow += c.function == "IsWow64Process";
  }
  EXPECT_EQ(qpf, k.clock ? 1 : 0);
  EXPECT_EQ(wow, k.width ? 1 : 0);
  EXPECT_EQ(rt->cpuid_leaves().size(), k.level2 ? 1u : 0u);
  EXPECT_TRUE(rt->calls_of(Service::kErrorReport).empty());
  EXPECT_THAT(rt->problems(), IsEmpty()) << "every text released exactly once";
}

INSTANTIATE_TEST_SUITE_P(
    LiveValueRoutine, LiveValues,
    ::testing::Values(LiveCase{"Clock3600", true, false, false, 3'600'000'000ull, true, 0,
                               "3600.00 MHz", "组合框26 text", "组合框9 text"},
                      LiveCase{"Clock3599", true, false, false, 3'599'999'999ull, true, 0,
                               "3599.00 MHz", "组合框26 text", "组合框9 text"},
                      LiveCase{"Wow64", false, true, false, 0, true, 0, "组合框24 text",
                               "64.00 MHz", "组合框9 text"},
                      LiveCase{"NotWow64", false, true, false, 0, false, 0, "组合框24 text",
                               "32.00 MHz", "组合框9 text"},
                      LiveCase{"Level2", false, false, true, 0, true, 256, "组合框24 text",
                               "组合框26 text", "256 KBytes"},
                      LiveCase{"AllChecked", true, true, true, 2'400'000'000ull, true, 1024,
                               "2400.00 MHz", "64.00 MHz", "1024 KBytes"},
                      LiveCase{"NoneChecked", false, false, false, 0, true, 0, "组合框24 text",
                               "组合框26 text", "组合框9 text"}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag is a declared local, zero from the start: a failing
// IsWow64Process that stores nothing leaves 32, whatever the stack held.
TEST(LiveValueRoutine, AFailingWow64QueryShows32) {
  auto rt = loaded();
  script_editor(*rt, {{"选择框2", PropertyValue::number(1)}});
  rt->machine().write(kStackBase, std::vector<std::uint8_t>(kStackSize, 0xFF));
  rt->fail_wow64();
  auto run = rt->run_routine(routines().live_values);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(rt->writes().at({kDisplayForm, display("透明标签27"), 8}).text, "32.00 MHz");
  EXPECT_THAT(rt->problems(), IsEmpty());
}

TEST(LiveValueRoutine, ANullSuffixCaptionLeavesTheBareNumber) {
  auto rt = loaded();
  script_editor(*rt, {{"选择框4", PropertyValue::number(1)}});
  rt->set_property({kDisplayForm, display("标签2"), 8}, PropertyValue::null_text());
  rt->set_cpuid(0x80000006, {0, 0, 512u << 16, 0});
  auto run = rt->run_routine(routines().live_values);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(rt->writes().at({kDisplayForm, display("透明标签10"), 8}).text, "512");
  EXPECT_THAT(rt->problems(), IsEmpty());
}

// A DLL function that removes the wrong number of bytes is reported with
// the routine's identifier and the call's position, and the routine goes on.
struct BalanceCase {
  const char* function;
  const char* check_box;
  std::vector<std::uint32_t> reports;  // positions
  std::uint32_t routine;
};
void PrintTo(const BalanceCase& c, std::ostream* os) { *os << c.function; }
class StackBalance : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(StackBalance, IsReportedWithTheRoutineAndPosition) {
  const BalanceCase& k = GetParam();
  auto rt = loaded();
  script_editor(*rt, {{k.check_box, PropertyValue::number(1)}});
  rt->queue_rdtsc(0);
  rt->queue_rdtsc(1'000'000'000);
  rt->set_performance(10, 0, 10);  // the loop's counter reaches the deadline at once
  rt->set_removed_bytes(k.function, 0);
  auto run = rt->run_routine(routines().live_values);
  ASSERT_TRUE(run) << run.error().message;
  std::vector<std::uint32_t> positions;
  for (const auto& c : rt->calls_of(Service::kErrorReport)) {
    EXPECT_EQ(c.words[0], abi::kErrorStackBalance);
    EXPECT_EQ(c.words[1], k.routine);
    positions.push_back(c.words[2]);
  }
  EXPECT_EQ(positions, k.reports);
  EXPECT_THAT(rt->problems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Measurements, StackBalance,
    ::testing::Values(
        BalanceCase{"QueryPerformanceFrequency", "选择框1", {0x2A}, handlers::kClockRoutine},
        BalanceCase{"QueryPerformanceCounter", "选择框1", {0x122, 0x18A}, handlers::kClockRoutine},
        BalanceCase{"IsWow64Process", "选择框2", {0}, handlers::kSystemWidthRoutine}),
    [](const auto& info) { return std::string(info.param.function); });

// ---- the whole program: start, two clicks, exit

TEST(Program, TwoClicksFromTheEntryEachFillTheDisplayWindowAfresh) {
  auto rt = loaded();
  script_editor(*rt);
  rt->set_property({kEditorForm, editor("选择列表框1"), 0xE}, PropertyValue::number(0));
  rt->set_property({kEditorForm, editor("选择列表框2"), 0xE}, PropertyValue::number(14));
  rt->set_property({kEditorForm, editor("选择列表框3"), 0xE}, PropertyValue::number(0));
  rt->raise_during_start_window({routines().editor_created});
  rt->raise_during_message_loop({routines().generate, routines().generate});
  rt->raise_during_command(abi::kCommandOpenWindow, {routines().display_fill});
  auto run = rt->run_entry();
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(rt->exit_code(), 0u);
  EXPECT_EQ(logo_index(*rt), 88u);
  EXPECT_EQ(rt->writes().at({kDisplayForm, display("图片框1"), 0xA}).value0,
            rt->const_address(*constants::logo_const_offset(75)));
  EXPECT_EQ(rt->calls_of(Service::kCommand).size(), 4u) << "hint and window, twice";
  EXPECT_EQ(rt->writes().at({kDisplayForm, display("透明标签1"), 8}).text, "编辑框1 text");
  EXPECT_THAT(rt->problems(), IsEmpty());
}

// ---- the whole program against the runtime's own services

// The real image with the runtime's portable services and a fake window
// system: the user types, picks a logo, checks 选择框4 and clicks 生成; the
// runtime shows the hint, builds the display window from the image's own
// form data and raises its fill handler, whose texts land in the labels.
TEST(Program, AClickRunsThroughTheRuntimesOwnServices) {
  auto rt = loaded();
  const image::Section* form_section = rt->image().image.find(image::kFormName);
  ASSERT_NE(form_section, nullptr);
  const auto forms = forms::read_form_section(form_section->data).value();
  runtime::testing::FakeWindowSystem windows;
  runtime::ProgramRuntime& runtime = rt->attach_runtime(forms, windows);
  rt->set_cpuid(0x80000006, {0, 0, 512u << 16, 0});

  const std::string name = forms::utf8_to_gbk("英特尔 酷睿 i7-6700K").value();
  std::map<std::string, std::string> shown;  // display label -> its text, while it is open
  std::size_t picture = 0;
  windows.user = {
      [&](runtime::EventSink& sink) {
        windows.find(editor("编辑框1"))->text = name;
        windows.find(editor("选择列表框1"))->current_item = 2;
        windows.find(editor("选择框4"))->checked = true;
        sink.clicked(windows.handle_of(editor("按钮1")));
      },
      [&](runtime::EventSink&) {
        for (const char* label : {"透明标签1", "透明标签2", "透明标签10", "透明标签25"}) {
          shown[label] = windows.find(display(label))->text;
        }
        picture = windows.find(display("图片框1"))->picture.size();
      },
      [&](runtime::EventSink&) { windows.destroy(windows.windows.begin()->first); },
  };
  auto run = rt->run_entry();
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(rt->exit_code(), 0u);
  EXPECT_THAT(rt->problems(), IsEmpty());
  EXPECT_EQ(runtime.live_blocks(), 0u);
  EXPECT_EQ(logo_index(*rt), 2u);

  // The hint came before the display window was built.
  const auto hint = std::find_if(windows.log.begin(), windows.log.end(), [](const std::string& l) {
    return l.rfind("message_box ", 0) == 0;
  });
  ASSERT_NE(hint, windows.log.end());
  EXPECT_EQ(std::count(windows.log.begin(), hint, "create_window"), 1) << "only the editor";

  // The display window's labels as the fill left them: the name typed, the
  // combo box's start text, the live level-2 size, the editor's core speed.
  EXPECT_EQ(shown["透明标签1"], name);
  EXPECT_EQ(shown["透明标签2"], forms::utf8_to_gbk("X64 兼容机").value());
  EXPECT_EQ(shown["透明标签10"], "512 KBytes");
  EXPECT_EQ(shown["透明标签25"],
            forms::utf8_to_gbk("英特尔 Intel(R) Ethernet Connection (2) 1219-V / 微星").value());
  EXPECT_GT(picture, 0u) << "logo 2 written to the picture box";
  EXPECT_EQ(windows.windows.size(), 2u);
  EXPECT_TRUE(windows.windows.rbegin()->second.shown);
}

}  // namespace
}  // namespace kv::emu
