// The runtime's services on the real form data, against the fake window
// system: what is built, in which order events are raised, what property
// reads and writes do, who owns which block.
#include "runtime/core/program_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/window_tables.h"
#include "base/hex_text.h"
#include "image/abi.h"
#include "image/forms/forms_gbk.h"
#include "runtime/core/window_rules.h"
#include "tests/common/one_language.h"
#include "tests/runtime/fake_window_system.h"
#include "tests/runtime/picture_files.h"
#include "tests/runtime/real_forms.h"

namespace kv::runtime::testing {
namespace {

using window_tables::kDisplayForm;
using window_tables::kDisplayWindowUnit;
using window_tables::kEditorForm;

constexpr std::uint32_t kCodeBase = 0x00300000;
// The forms bind their events inside the code of kCodeSize bytes.
constexpr std::uint32_t kCodeSize = 0x2377;
// Controls the tests touch, by the window tables' names.
std::uint32_t control(std::uint32_t form, std::string_view name) {
  return window_tables::control_identifier(form, name).value();
}
const std::uint32_t kEditBox1 = control(kEditorForm, "编辑框1");
const std::uint32_t kCombo1 = control(kEditorForm, "组合框1");
const std::uint32_t kCheckBox1 = control(kEditorForm, "选择框1");
const std::uint32_t kList1 = control(kEditorForm, "选择列表框1");
const std::uint32_t kButton1 = control(kEditorForm, "按钮1");
const std::uint32_t kValueLabel1 = control(kDisplayForm, "透明标签1");
const std::uint32_t kPictureBox1 = control(kDisplayForm, "图片框1");
const std::uint32_t kSuffixLabel1 = control(kDisplayForm, "标签1");

// The controls of a form: its units but the window unit.
std::size_t controls_of(std::uint32_t form) { return real_forms().units(form).size() - 1; }

std::string gbk(std::string_view utf8) { return forms::utf8_to_gbk(utf8).value(); }

struct Program {
  FakeWindowSystem windows;
  FakeGuestMemory memory;
  std::vector<std::uint32_t> called;  // code offsets of routines run
  std::function<void(std::uint32_t)> on_call;
  ProgramRuntime runtime{
      real_forms(), kCodeBase, kCodeSize, memory, windows, [this](std::uint32_t address) {
        called.push_back(address - kCodeBase);
        windows.log.push_back("call " + std::to_string(address - kCodeBase));
        if (on_call) on_call(address - kCodeBase);
      }};

  // A byte-array constant: a 32-bit 1, the count, the bytes.
  std::uint32_t put_byte_array(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> bytes = {1, 0, 0, 0};
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(file.size() >> shift));
    }
    bytes.insert(bytes.end(), file.begin(), file.end());
    return memory.put(bytes);
  }

  // The words command 0x320 finds for the display window.
  std::uint32_t open_display() {
    const std::uint32_t records = memory.put_words(
        {3, kDisplayForm, kDisplayWindowUnit, abi::kTypeWindow, 0, 0, 0, 1, 0, abi::kTypeLogical});
    return runtime.command(abi::kCommandOpenWindow, records);
  }
};

std::size_t index_of(const std::vector<std::string>& log, const std::string& entry) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == entry) return i;
  }
  return log.size();
}

TEST(ProgramRuntime, StartWindowBuildsEveryControlThenRaisesEventZeroThenShows) {
  Program p;
  p.runtime.start_window(kEditorForm);
  const auto& log = p.windows.log;
  ASSERT_EQ(log.front(), "create_window");
  EXPECT_EQ(p.windows.controls.size(), controls_of(kEditorForm));
  // Controls in stored order, then the created handler, then the window shows.
  const auto& units = real_forms().units(kEditorForm);
  for (std::size_t i = 1; i < units.size(); ++i) {
    char want[40];
    std::snprintf(want, sizeof want, "create_control 0x%08X", units[i].id);
    EXPECT_EQ(log[i], want) << "unit " << i;
  }
  EXPECT_EQ(p.called, std::vector<std::uint32_t>{kHandlers.editor_created});
  EXPECT_LT(index_of(log, "call " + std::to_string(kHandlers.editor_created)),
            index_of(log, "show 1"));
  EXPECT_EQ(index_of(log, "show 1"), log.size() - 1);
  const auto& w = p.windows.windows.at(1).settings;
  EXPECT_EQ(w.frame, Frame::kTitled);
  EXPECT_FALSE(w.close_on_escape);
  EXPECT_EQ(w.geometry, (forms::Geometry{50, 50, 1092, 756}));
  EXPECT_EQ(w.caption, gbk("Kivorra 数据生成器 作者：Tolvaren Quillmere论坛"));
}

TEST(ProgramRuntime, OpenWindowCommandBuildsTheDisplayAndRaisesItsFillHandler) {
  Program p;
  p.runtime.start_window(kEditorForm);
  // The fill handler writes a caption while the window is still hidden.
  p.on_call = [&](std::uint32_t offset) {
    if (offset != kHandlers.display_fill) return;
    EXPECT_FALSE(p.windows.windows.rbegin()->second.shown);
    const std::uint32_t text = p.memory.put_text(gbk("英特尔"));
    p.runtime.property_write(kDisplayForm, kValueLabel1, 8, abi::kWholeControl, text, 0);
  };
  EXPECT_EQ(p.open_display(), 1u);
  EXPECT_EQ(p.called.back(), kHandlers.display_fill);
  const auto& [handle, display] = *p.windows.windows.rbegin();
  EXPECT_TRUE(display.shown);
  EXPECT_EQ(display.settings.frame, Frame::kNone);
  EXPECT_TRUE(display.settings.close_on_escape);
  // Frameless: the client area is the background picture, 469 x 464.
  EXPECT_EQ(display.settings.geometry, (forms::Geometry{50, 50, 469, 464}));
  EXPECT_EQ(display.picture.size(), 14376u);
  std::size_t on_display = 0;
  for (const auto& [h, c] : p.windows.controls) on_display += c.window == handle;
  EXPECT_EQ(on_display, controls_of(kDisplayForm));
  EXPECT_EQ(p.windows.find(kValueLabel1)->text, gbk("英特尔"));
  EXPECT_EQ(p.runtime.open_forms(), (std::vector<std::uint32_t>{kEditorForm, kDisplayForm}));
}

TEST(ProgramRuntime, OpeningTheDisplayAgainReplacesTheOpenOne) {
  Program p;
  p.runtime.start_window(kEditorForm);
  p.open_display();
  const Handle first = p.windows.windows.rbegin()->first;
  p.open_display();
  EXPECT_TRUE(p.windows.windows.at(first).destroyed);
  EXPECT_EQ(p.runtime.open_forms(), (std::vector<std::uint32_t>{kEditorForm, kDisplayForm}));
  EXPECT_EQ(p.windows.controls.size(), controls_of(kEditorForm) + controls_of(kDisplayForm));
}

TEST(ProgramRuntime, OpeningTheStartWindowAgainLeavesTheOpenOneAlone) {
  Program p;
  p.runtime.start_window(kEditorForm);
  const auto created = p.windows.windows.size();
  const std::uint32_t records = p.memory.put_words(
      {3, kEditorForm, 0x06010000, abi::kTypeWindow, 0, 0, 0, 1, 0, abi::kTypeLogical});
  EXPECT_EQ(p.runtime.command(abi::kCommandOpenWindow, records), 0u);
  // No second editor, hidden or not, and the one open stays open and shown.
  EXPECT_EQ(p.windows.windows.size(), created);
  EXPECT_EQ(p.runtime.open_forms(), std::vector<std::uint32_t>{kEditorForm});
  EXPECT_TRUE(p.windows.windows.at(1).shown);
  EXPECT_FALSE(p.windows.windows.at(1).destroyed);
  EXPECT_EQ(p.called, std::vector<std::uint32_t>{kHandlers.editor_created});
}

TEST(ProgramRuntime, APictureThatCannotBeShownIsTheRuntimesErrorBox) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    bool platform_decodes;
    std::string why;     // in the trace
    std::string why_zh;  // in the box
  };
  const Case cases[] = {
      {"11000 x 11000", png({11000, 11000, 1, 0, 0}), true,
       "PNG picture: a picture of 11000 x 11000 pixels has a side over 4096",
       "PNG 图片：大小 11000×11000 像素，有一边超过 4096"},
      {"IHDR only",
       [] {
         auto b = png({});
         b.resize(0x21);
         return b;
       }(),
       true, "PNG picture: the file ends at 0x21 without an IEND chunk",
       "PNG 图片：文件在 0x21 处结束，没有 IEND 数据块"},
      {"not a picture",
       {'G', 'I', 'F', '8', '9', 'a'},
       true,
       "the picture is neither a PNG nor a BMP file",
       "图片既不是 PNG 文件也不是 BMP 文件"},
      {"the platform's decoder fails", png({}), false, "the picture does not decode",
       "图片无法解码"},
  };
  for (const auto& c : cases) {
    Program p;
    p.windows.refuse_pictures = !c.platform_decodes;
    p.runtime.start_window(kEditorForm);
    p.open_display();
    p.runtime.property_write(kDisplayForm, kPictureBox1, 0xA, abi::kWholeControl,
                             p.put_byte_array(c.file), 0);
    EXPECT_TRUE(p.windows.find(kPictureBox1)->picture.empty()) << c.name;
    ASSERT_EQ(p.windows.messages.size(), 1u) << c.name;
    EXPECT_EQ(p.windows.messages[0], "控件 " + hex8_text(kPictureBox1) + " 的图片无法显示：" +
                                         c.why_zh + "。程序将继续运行。")
        << c.name;
    EXPECT_TRUE(kv::test::is_one_language(make_error(c.why, p.windows.messages[0]))) << c.name;
    // The trace keeps the English text.
    EXPECT_EQ(p.windows.traces.back(),
              "picture of " + hex8_text(kPictureBox1) + " refused: " + c.why)
        << c.name;
    // A refused file never reaches the platform's decoder.
    EXPECT_EQ(p.windows.log.back(),
              c.platform_decodes ? "set_picture 0" : "set_picture " + std::to_string(c.file.size()))
        << c.name;
  }
}

// A background picture whose headers pass the program check but whose data
// the platform cannot decode: the runtime's error box, then the window
// opens without it and the program goes on.
TEST(ProgramRuntime, ABackgroundThatDoesNotDecodeIsTheRuntimesErrorBox) {
  Program p;
  p.windows.refuse_backgrounds = true;
  p.runtime.start_window(kEditorForm);
  EXPECT_TRUE(p.windows.messages.empty()) << "the editor has no background picture";
  p.open_display();
  ASSERT_EQ(p.windows.messages.size(), 1u);
  EXPECT_EQ(p.windows.messages[0],
            "窗口 0x52010003 的背景图片无法显示：图片无法解码。程序将继续运行。");
  EXPECT_TRUE(kv::test::is_one_language(make_error("", p.windows.messages[0])));
  EXPECT_NE(std::find(p.windows.traces.begin(), p.windows.traces.end(),
                      "background of 0x52010003 refused: the picture does not decode"),
            p.windows.traces.end());
  EXPECT_EQ(p.runtime.open_forms(), (std::vector<std::uint32_t>{kEditorForm, kDisplayForm}));
}

TEST(ProgramRuntime, OpenWindowCommandRefusesWhatIsNotAWindowOfTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
  };
  const Case cases[] = {
      {"wrong window unit", {1, kDisplayForm, 0x06010000, abi::kTypeWindow}},
      {"unknown form", {1, 0x52010009, kDisplayWindowUnit, abi::kTypeWindow}},
      {"not a window argument", {1, kDisplayForm, kDisplayWindowUnit, abi::kTypeInteger}},
      {"no arguments", {0}},
      {"too many records", {100000}},
  };
  for (const auto& c : cases) {
    Program p;
    p.runtime.start_window(kEditorForm);
    const auto before = p.windows.windows.size();
    EXPECT_EQ(p.runtime.command(abi::kCommandOpenWindow, p.memory.put_words(c.words)), 0u)
        << c.name;
    EXPECT_EQ(p.windows.windows.size(), before) << c.name;
  }
}

TEST(ProgramRuntime, PropertyReadsGiveNewTextsOrValuesOfTheLiveControls) {
  Program p;
  p.runtime.start_window(kEditorForm);
  p.windows.find(kEditBox1)->text = gbk("酷睿 i9");
  p.windows.find(kCheckBox1)->checked = true;
  p.windows.find(kList1)->current_item = 5;

  const std::uint32_t name = p.runtime.property_read(kEditorForm, kEditBox1, 8, abi::kWholeControl);
  EXPECT_EQ(p.memory.text_at(name), gbk("酷睿 i9"));
  // The combo box starts with its one item as its text.
  const std::uint32_t code = p.runtime.property_read(kEditorForm, kCombo1, 9, abi::kWholeControl);
  EXPECT_EQ(p.memory.text_at(code), gbk("X64 兼容机"));
  EXPECT_NE(code, name);
  EXPECT_EQ(p.runtime.property_read(kEditorForm, kCheckBox1, 0x12, abi::kWholeControl), 1u);
  EXPECT_EQ(p.runtime.property_read(kEditorForm, kList1, 0xE, abi::kWholeControl), 5u);
  p.windows.find(kList1)->current_item = -1;
  EXPECT_EQ(p.runtime.property_read(kEditorForm, kList1, 0xE, abi::kWholeControl), 0xFFFFFFFFu);
  EXPECT_EQ(p.runtime.live_blocks(), 2u);

  // Empty text: null, and no block.
  p.windows.find(kEditBox1)->text.clear();
  EXPECT_EQ(p.runtime.property_read(kEditorForm, kEditBox1, 8, abi::kWholeControl), 0u);
  // What is not in the table, or not there, reads as 0.
  EXPECT_EQ(p.runtime.property_read(kEditorForm, kEditBox1, 9, abi::kWholeControl), 0u);
  EXPECT_EQ(p.runtime.property_read(kEditorForm, 0x16019999, 8, abi::kWholeControl), 0u);
  EXPECT_EQ(p.runtime.property_read(kDisplayForm, kValueLabel1, 8, abi::kWholeControl), 0u);
  EXPECT_EQ(p.runtime.live_blocks(), 2u);

  p.runtime.release(name);
  p.runtime.release(code);
  EXPECT_EQ(p.runtime.live_blocks(), 0u);
  EXPECT_TRUE(p.memory.live.empty());
}

TEST(ProgramRuntime, PropertyWritesTakeTheirOwnCopy) {
  Program p;
  p.runtime.start_window(kEditorForm);
  p.open_display();
  const std::uint32_t text = p.memory.put_text(gbk("3600.00 MHz"));
  p.runtime.property_write(kDisplayForm, kValueLabel1, 8, abi::kWholeControl, text, 0);
  p.memory.write(text, "X", 1);  // the caller may release or change it at once
  EXPECT_EQ(p.windows.find(kValueLabel1)->text, "3600.00 MHz");
  // A null text sets the empty text.
  p.runtime.property_write(kDisplayForm, kValueLabel1, 8, abi::kWholeControl, 0, 0);
  EXPECT_EQ(p.windows.find(kValueLabel1)->text, "");

  // A picture: the byte-array constant's bytes reach the picture box.
  const std::vector<std::uint8_t> file = bmp({});
  const std::uint32_t array = p.put_byte_array(file);
  p.runtime.property_write(kDisplayForm, kPictureBox1, 0xA, abi::kWholeControl, array, 0);
  EXPECT_EQ(p.windows.find(kPictureBox1)->picture, file);
  EXPECT_TRUE(p.windows.messages.empty());
  // Not a byte array (first word not 1): the box is cleared.
  p.runtime.property_write(kDisplayForm, kPictureBox1, 0xA, abi::kWholeControl,
                           p.memory.put_words({7, 3, 0}), 0);
  EXPECT_TRUE(p.windows.find(kPictureBox1)->picture.empty());
  // Writing a read-only property does nothing.
  p.runtime.property_write(kDisplayForm, kSuffixLabel1, 0x12, abi::kWholeControl, 1, 0);
  EXPECT_EQ(p.runtime.live_blocks(), 0u);
}

TEST(ProgramRuntime, ToTextAndMessageBoxCommands) {
  Program p;
  p.runtime.start_window(kEditorForm);
  const std::uint32_t number = p.runtime.command(
      abi::kCommandToText,
      p.memory.put_words({1, static_cast<std::uint32_t>(-256), 0, abi::kTypeInteger}));
  EXPECT_EQ(p.memory.text_at(number), "-256");
  const std::uint32_t hello = p.memory.put_text(gbk("你好"));
  const std::uint32_t copy =
      p.runtime.command(abi::kCommandToText, p.memory.put_words({1, hello, 0, abi::kTypeText}));
  EXPECT_EQ(p.memory.text_at(copy), gbk("你好"));
  EXPECT_NE(copy, hello);
  EXPECT_EQ(p.runtime.live_blocks(), 2u);

  // 0x300: text, integer 0, two omitted arguments.
  const std::uint32_t hint = p.memory.put_text(gbk("请按ESC键！"));
  EXPECT_EQ(p.runtime.command(abi::kCommandMessageBox,
                              p.memory.put_words({4, hint, 0, abi::kTypeText, 0, 0,
                                                  abi::kTypeInteger, 0, 0, 0, 0, 0, 0})),
            0u);
  EXPECT_EQ(p.windows.log.back(), "message_box " + gbk("请按ESC键！") + " | " +
                                      gbk("Kivorra 数据生成器 作者：Tolvaren Quillmere论坛"));
  EXPECT_EQ(p.runtime.command(0x999, p.memory.put_words({0})), 0u);
}

TEST(ProgramRuntime, ReleaseGivesBackOnlyBlocksItHandedOutAndOnlyOnce) {
  Program p;
  const std::uint32_t block = p.runtime.allocate(12);
  const std::uint32_t constant = p.memory.put_text("const");
  p.runtime.release(constant);
  p.runtime.release(block);
  p.runtime.release(block);
  EXPECT_EQ(p.memory.freed, std::vector<std::uint32_t>{block});
  EXPECT_EQ(p.runtime.live_blocks(), 0u);

  p.memory.out_of_memory = true;
  EXPECT_THROW(p.runtime.allocate(8), ProgramEnded);
  ASSERT_EQ(p.windows.messages.size(), 1u);
  EXPECT_TRUE(kv::test::is_one_language(make_error("", p.windows.messages[0])));
}

TEST(ProgramRuntime, ClicksRaiseTheButtonsHandlerAndClosingTheStartWindowEndsTheLoop) {
  Program p;
  p.runtime.start_window(kEditorForm);
  p.on_call = [&](std::uint32_t offset) {
    if (offset == kHandlers.generate) p.open_display();
  };
  const Handle button = p.windows.handle_of(kButton1);
  const Handle editor = 1;
  p.windows.user = {
      [&](EventSink& s) { s.clicked(button); },
      // A click on a label has no handler.
      [&](EventSink& s) { s.clicked(p.windows.handle_of(kSuffixLabel1)); },
      [&](EventSink&) { p.windows.destroy(editor); },
      [&](EventSink&) { ADD_FAILURE() << "the loop went on after the start window closed"; },
  };
  p.runtime.message_loop();
  EXPECT_EQ(p.called, (std::vector<std::uint32_t>{kHandlers.editor_created, kHandlers.generate,
                                                  kHandlers.display_fill}));
  // Closing the start window took the display window with it.
  for (const auto& [h, w] : p.windows.windows) EXPECT_TRUE(w.destroyed) << h;
  EXPECT_TRUE(p.runtime.open_forms().empty());
  EXPECT_EQ(p.windows.log.back(), "run returned");
}

// The wait cursor's calls: every handler run is bracketed, nested runs
// (the display fill inside the generate handler) count, and a message box
// shown by a handler's command is shown while the handler holds the thread.
TEST(ProgramRuntime, EveryHandlerRunIsMarkedAsHoldingTheThreadNestedRunsIncluded) {
  Program p;
  std::vector<int> during;
  p.on_call = [&](std::uint32_t offset) {
    during.push_back(p.windows.handlers_running);
    if (offset == kHandlers.generate) {
      const std::uint32_t hint = p.memory.put_text("hint");
      p.runtime.command(abi::kCommandMessageBox, p.memory.put_words({1, hint, 0, abi::kTypeText}));
      p.open_display();
    }
  };
  p.runtime.start_window(kEditorForm);
  EXPECT_EQ(p.windows.handlers_running, 0);
  p.runtime.clicked(p.windows.handle_of(kButton1));
  EXPECT_EQ(p.windows.handlers_running, 0);
  EXPECT_EQ(during, (std::vector<int>{1, 1, 2}));  // created, generate, the fill inside it
  EXPECT_EQ(p.windows.most_handlers_running, 2);
  EXPECT_EQ(p.windows.handlers_at_box, (std::vector<int>{1}));
}

TEST(ProgramRuntime, ErrorReportNamesRoutineAndPositionAndGoesOn) {
  Program p;
  p.runtime.error_report(abi::kErrorStackBalance, 0x040153F3, 0x122);
  ASSERT_EQ(p.windows.messages.size(), 1u);
  EXPECT_NE(p.windows.messages[0].find("0x040153F3"), std::string::npos);
  EXPECT_NE(p.windows.messages[0].find("0x00000122"), std::string::npos);
  EXPECT_TRUE(kv::test::is_one_language(make_error("", p.windows.messages[0])));
}

TEST(ProgramRuntime, AWindowThePlatformRefusesIsReportedNotRaised) {
  Program p;
  p.windows.refuse_windows = true;
  p.runtime.start_window(kEditorForm);
  EXPECT_TRUE(p.called.empty());
  ASSERT_FALSE(p.windows.messages.empty());
  for (const auto& box : p.windows.messages) {
    EXPECT_TRUE(kv::test::is_one_language(make_error("", box)));
  }
  p.runtime.message_loop();  // nothing to run
  EXPECT_EQ(p.windows.log.back(), "create_window");
}

TEST(ProgramRuntime, AControlThePlatformRefusesIsLeftOutAndTheWindowOpens) {
  Program p;
  p.windows.refuse_controls = {kButton1};
  p.runtime.start_window(kEditorForm);
  EXPECT_EQ(p.runtime.open_forms(), std::vector<std::uint32_t>{kEditorForm});
  EXPECT_EQ(p.windows.controls.size(), controls_of(kEditorForm) - 1);
  EXPECT_EQ(p.windows.handle_of(kButton1), 0u);
  EXPECT_EQ(p.windows.log.back(), "show 1");
  EXPECT_TRUE(p.windows.messages.empty());
  // The other controls are the runtime's: their properties read.
  p.windows.find(kEditBox1)->text = "12";
  const std::uint32_t text = p.runtime.property_read(kEditorForm, kEditBox1, 8, abi::kWholeControl);
  EXPECT_EQ(p.memory.text_at(text), "12");
}

// The window system's decisions (window_rules), as the fake window system
// makes them on the real form data: where the focus starts, what ESC
// closes, and which window owns a message box.
TEST(WindowRules, TheFocusStartsOnTheEditorsFirstFieldAndOnTheDisplayItself) {
  Program p;
  p.runtime.start_window(kEditorForm);
  EXPECT_EQ(p.windows.windows.at(1).focus, p.windows.handle_of(kEditBox1));
  ASSERT_EQ(p.open_display(), 1u);
  const auto& [display, window] = *p.windows.windows.rbegin();
  // No control of the display window takes the focus.
  EXPECT_EQ(window.focus, display);
}

TEST(WindowRules, EscClosesTheDisplayAndLeavesTheEditorOpen) {
  Program p;
  p.runtime.start_window(kEditorForm);
  const Handle editor = 1;
  ASSERT_EQ(p.open_display(), 1u);
  const Handle display = p.windows.windows.rbegin()->first;
  const std::uint32_t kEnter = 0x0D;
  p.windows.press_key(display, kEnter);
  p.windows.press_key(editor, kEscapeKey);
  EXPECT_EQ(p.runtime.open_forms(), (std::vector<std::uint32_t>{kEditorForm, kDisplayForm}));
  p.windows.sink = &p.runtime;
  p.windows.press_key(display, kEscapeKey);
  EXPECT_TRUE(p.windows.windows.at(display).destroyed);
  EXPECT_FALSE(p.windows.windows.at(editor).destroyed);
  EXPECT_EQ(p.runtime.open_forms(), std::vector<std::uint32_t>{kEditorForm});
}

TEST(WindowRules, TheActiveWindowOfTheProgramOwnsItsMessageBoxes) {
  Program p;
  p.runtime.start_window(kEditorForm);
  const Handle editor = 1;
  const std::uint32_t hint = p.memory.put_text(gbk("请按ESC键！"));
  const std::uint32_t records = p.memory.put_words({1, hint, 0, abi::kTypeText});
  // The generate handler's hint: the editor is active.
  p.runtime.command(abi::kCommandMessageBox, records);
  ASSERT_EQ(p.open_display(), 1u);
  const Handle display = p.windows.windows.rbegin()->first;
  // The display shown last is active; then a window of another program.
  p.runtime.command(abi::kCommandMessageBox, records);
  p.windows.active = 0x7777;
  p.windows.active_is_ours = false;
  p.runtime.command(abi::kCommandMessageBox, records);
  // The display gone and nothing active: the editor, shown before it, is
  // not the one shown last, and the box stands alone.
  p.windows.sink = &p.runtime;
  p.windows.destroy(display);
  p.windows.active = 0;
  p.runtime.command(abi::kCommandMessageBox, records);
  EXPECT_EQ(p.windows.box_owners, (std::vector<Handle>{editor, display, display, 0}));
}

}  // namespace
}  // namespace kv::runtime::testing
