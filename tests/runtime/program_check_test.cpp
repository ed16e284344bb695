// What the program check refuses before any window is built: form data
// that would build wrong windows (an identifier twice, a font out of range,
// a background picture no decoder takes), DLL libraries that are not plain
// names of the system folder; and the message about a fault in compiled code.
#include "runtime/core/program_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <variant>

#include "app/window_tables.h"
#include "base/hex_text.h"
#include "image/forms/forms_writer.h"
#include "image/program_image.h"
#include "runtime/core/compiled_fault.h"
#include "tests/common/one_language.h"
#include "tests/runtime/picture_files.h"
#include "tests/runtime/real_forms.h"

namespace kv::runtime::testing {
namespace {

// Checks the refusals made before a window is built, and the text shown when compiled code fails.
// The form tests take a fresh real_forms(), change it, and let image_of write it into a
// ProgramImage that read_program_forms reads back, so a change travels through the real form
// writer on its way to the check. The font, library and fault tests need no image and call
// check_font, check_dll_library and fault_message directly. Expected messages are compared in
// English, in Chinese or in both.
image::ProgramImage image_of(const forms::FormSection& f) {
  image::ProgramImage img;
  img.libraries = image::standard_libraries();
  image::Section form;
  form.name = std::string(image::kFormName);
  // The result is taken without looking for an error, so a test may only make changes that the
  // writer still accepts.
  form.data = forms::write_form_section(f).value();
  image::Section code;
  code.name = std::string(image::kCodeName);
  // Filler of the same length as kSize in the fault test at the end; the form tests do not look at
  // its content.
  code.data.assign(0x2377, 0xC3);
  img.sections = {form, code};
  return img;
}

// Returns a reference into f, so assigning to its picture changes the form data itself. It relies
// on the display form being the second one and on its first unit being the window; std::get throws
// if that unit holds another kind of block.
forms::WindowBlock& display_block(forms::FormSection& f) {
  return std::get<forms::WindowBlock>(f.forms[1].units[0].block);
}

void every_font(forms::FormSection& f, const std::function<void(forms::LogFont&)>& change) {
  for (auto& form : f.forms) {
    for (auto& unit : form.units) {
      std::visit(
          [&](auto& block) {
            // Blocks are of different types and some may have no font member. The requires test is
            // settled for each type at compile time, so the body is left out where it would not
            // compile. A block whose font is not set is passed over at run time.
            if constexpr (requires { block.font; }) {
              if (block.font) change(*block.font);
            }
          },
          unit.block);
    }
  }
}

TEST(ProgramCheck, TheProgramsOwnFormsPass) {
  auto forms = read_program_forms(image_of(real_forms()));
  ASSERT_TRUE(forms.ok()) << forms.error().message;
  // Compared with a second, untouched real_forms(), so the check must hand the forms back
  // unaltered as well as accept them.
  EXPECT_EQ(*forms, real_forms());
}

TEST(ProgramCheck, FormDataTheRuntimeWouldBuildWrongIsRefused) {
  const std::uint32_t editor = real_forms().forms[0].id, display = real_forms().forms[1].id;
  // The expected messages below spell these identifiers out as text. If the forms changed their
  // order or numbers, the test stops here instead of failing in each case.
  ASSERT_EQ(editor, window_tables::kEditorForm);
  ASSERT_EQ(display, window_tables::kDisplayForm);
  // Unit 0 is the window itself, so the controls start at 1. The second case gives this identifier
  // to unit 2 as well.
  const std::uint32_t first_control = real_forms().forms[0].units[1].id;
  const std::string background = "form 0x52010003, unit 0x06010002: background picture: ";
  const std::string background_zh = "窗口 0x52010003，控件 0x06010002：背景图片：";
  struct Case {
    const char* name;
    std::function<void(forms::FormSection&)> change;
    std::string message;
    std::string message_zh;  // what the refusal box shows after its headline
  };
  // The changes that capture editor and first_control do so by reference, which holds because the
  // table is used up within this test. The message for a repeated identifier names the value that
  // stands twice, so the first case reports the editor's number although the display form was the
  // one changed.
  const Case cases[] = {
      {"form identifier twice", [&](auto& f) { f.forms[1].id = editor; },
       "form 0x52010001 stands twice in the form data", "窗口 0x52010001 在窗口数据中出现两次"},
      {"unit identifier twice", [&](auto& f) { f.forms[0].units[2].id = first_control; },
       "form 0x52010001, unit " + hex8_text(first_control) +
           ": the unit identifier stands twice in the form",
       "窗口 0x52010001，控件 " + hex8_text(first_control) + "：控件标识符在窗口中出现两次"},
      {"every font INT32_MIN",
       [](auto& f) {
         // INT32_MIN cannot be negated in 32 bits, so a range check that took the absolute value
         // first would go wrong on it. Three fields are out of range at once and the message names
         // the height, which must therefore be checked before the width and the escapement.
         every_font(f, [](forms::LogFont& font) {
           font.height = font.width = font.escapement = INT32_MIN;
         });
       },
       "font height -2147483648 lies outside -1000..1000",
       "：字体高度 -2147483648 在 -1000..1000 之外"},
      {"background 11000 x 11000",
       [](auto& f) {
         // One bit per pixel keeps the rows small enough to build: 11000 of them at 1 + 1375 bytes
         // are about 15 MB of zeros before zlib packs them.
         display_block(f).picture = png({11000, 11000, 1, 0, 0});
       },
       background + "PNG picture: a picture of 11000 x 11000 pixels has a side over 4096",
       background_zh + "PNG 图片：大小 11000×11000 像素，有一边超过 4096"},
      {"background 8000 x 8000",
       [](auto& f) {
         display_block(f).picture = png({8000, 8000, 1, 0, 0});
       },
       background + "PNG picture: a picture of 8000 x 8000 pixels has a side over 4096",
       background_zh + "PNG 图片：大小 8000×8000 像素，有一边超过 4096"},
      {"background IHDR only", [](auto& f) { display_block(f).picture.resize(0x21); },
       background + "PNG picture: the file ends at 0x21 without an IEND chunk",
       background_zh + "PNG 图片：文件在 0x21 处结束，没有 IEND 数据块"},
      {"background of random bytes",
       [](auto& f) { display_block(f).picture = {0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4}; },
       background + "the picture is neither a PNG nor a BMP file",
       background_zh + "图片既不是 PNG 文件也不是 BMP 文件"},
      {"editor background BMP 100000 x 100000",
       [](auto& f) {
         // No pixel data is written, because full rows would be 300000 bytes each and 30 GB in
         // all. The size in the header has to be refused before the missing rows matter.
         std::get<forms::WindowBlock>(f.forms[0].units[0].block).picture =
             bmp({.width = 100000, .height = 100000, .pixel_bytes = 0});
       },
       "form 0x52010001, unit 0x06010000: background picture: BMP picture: a picture of 100000 x "
       "100000 pixels has a side over 4096",
       "窗口 0x52010001，控件 0x06010000：背景图片：BMP 图片：大小 100000×100000 像素，有一边超过 "
       "4096"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that no change carries over into the next.
    forms::FormSection f = real_forms();
    c.change(f);
    auto r = read_program_forms(image_of(f));
    ASSERT_FALSE(r.ok()) << c.name;
    // The font case names the first unit that has a stored font.
    if (std::string(c.name) == "every font INT32_MIN") {
      EXPECT_TRUE(r.error().message.ends_with(c.message)) << c.name << ": " << r.error().message;
      EXPECT_TRUE(r.error().message_zh.starts_with("窗口 0x52010001，控件 0x"))
          << c.name << ": " << r.error().message_zh;
      EXPECT_TRUE(r.error().message_zh.ends_with(c.message_zh))
          << c.name << ": " << r.error().message_zh;
    } else {
      EXPECT_EQ(r.error().message, c.message) << c.name;
      EXPECT_EQ(r.error().message_zh, c.message_zh) << c.name;
    }
    EXPECT_TRUE(kv::test::is_one_language(r.error())) << c.name;
  }
}

TEST(ProgramCheck, FontValuesOutsideTheirRange) {
  struct Case {
    const char* name;
    std::function<void(forms::LogFont&)> change;
    const char* message;  // empty: accepted
  };
  // Both ends of a range belong to it: a height of -1000 and an escapement of -3600 pass, while
  // 1001 and 3601 are the first values beyond the other end.
  const Case cases[] = {
      {"as stored", [](auto&) {}, ""},
      {"largest height", [](auto& f) { f.height = -1000; }, ""},
      {"height 1001", [](auto& f) { f.height = 1001; },
       "font height 1001 lies outside -1000..1000"},
      {"width -1001", [](auto& f) { f.width = -1001; },
       "font width -1001 lies outside -1000..1000"},
      {"escapement a full turn", [](auto& f) { f.escapement = -3600; }, ""},
      {"escapement 3601", [](auto& f) { f.escapement = 3601; },
       "font escapement 3601 lies outside -3600..3600"},
      {"orientation INT32_MAX", [](auto& f) { f.orientation = INT32_MAX; },
       "font orientation 2147483647 lies outside -3600..3600"},
      {"weight -1", [](auto& f) { f.weight = -1; }, "font weight -1 lies outside 0..1000"},
      {"weight 1001", [](auto& f) { f.weight = 1001; }, "font weight 1001 lies outside 0..1000"},
  };
  // A font that passes as it is, which the first case proves, so a refusal can only come from the
  // one field a case changes.
  forms::LogFont stored;
  stored.height = -12;
  stored.weight = 400;
  for (const auto& c : cases) {
    forms::LogFont font = stored;
    c.change(font);
    auto ok = check_font(font);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(ok.ok()) << c.name << ": " << ok.error().message;
    } else {
      ASSERT_FALSE(ok.ok()) << c.name;
      EXPECT_EQ(ok.error().message, c.message) << c.name;
      EXPECT_TRUE(kv::test::is_one_language(ok.error())) << c.name;
    }
  }
}

TEST(ProgramCheck, DllLibrariesArePlainNamesOfTheSystemFolder) {
  // Letters of either case, digits, hyphens and underscores pass, and the .dll ending may be left
  // out.
  for (const char* name : {"kernel32.dll", "KERNEL32", "user32.dll", "api-ms-win-core_1.dll"}) {
    EXPECT_TRUE(check_dll_library(name).ok()) << name;
  }
  struct Case {
    const char* name;
    std::string library;
    std::string shown;  // as the message shows it
  };
  // The third column differs from the second where the message escapes a character: a backslash is
  // doubled, and each byte of the GBK name appears as \x and two hex digits. The last name is 61 +
  // 4 = 65 characters long and otherwise plain, so its length alone must get it refused.
  const Case cases[] = {
      {"empty", "", ""},
      {"parent folder", "..\\planted.dll", "..\\\\planted.dll"},
      {"drive", "C:\\planted.dll", "C:\\\\planted.dll"},
      {"folder", "sub/planted.dll", "sub/planted.dll"},
      {"hidden", ".planted.dll", ".planted.dll"},
      {"space", "planted .dll", "planted .dll"},
      {"stream", "kernel32.dll:x", "kernel32.dll:x"},
      {"GBK", "\xC4\xDA\xBA\xCB.dll", "\\xC4\\xDA\\xBA\\xCB.dll"},
      {"65 characters", std::string(61, 'a') + ".dll", std::string(61, 'a') + ".dll"},
  };
  for (const auto& c : cases) {
    auto ok = check_dll_library(c.library);
    ASSERT_FALSE(ok.ok()) << c.name;
    EXPECT_EQ(ok.error().message,
              "the DLL library \"" + c.shown + "\" is not a plain file name of the system folder")
        << c.name;
    EXPECT_EQ(ok.error().message_zh, "DLL 库 “" + c.shown + "” 不是系统文件夹中的普通文件名")
        << c.name;
    // Only the library's name, as the image gives it, stands in the box in Latin letters.
    EXPECT_TRUE(kv::test::is_one_language(
        ok.error(), {"planted.dll", ".planted.dll", "planted", ".dll", "sub", "kernel32.dll", "x",
                     "xC4", "xDA", "xBA", "xCB.dll", std::string(61, 'a') + ".dll"}))
        << c.name;
  }
}

TEST(CompiledFault, TheMessageNamesTheRoutineCalledAndWhereItFailed) {
  // The code covers 0x10DDA5C up to but not including 0x10DFDD3. An address inside is shown as an
  // offset from kBase, one outside as it stands.
  constexpr std::uint32_t kBase = 0x10DDA5C, kSize = 0x2377;
  struct Case {
    const char* name;
    CompiledFault fault;
    const char* message;
  };
  // A fault gives the routine called, the exception code, the address of the failure and, in the
  // last two cases, how far the stack pointer is off after the return. The first four try both
  // edges of the code: offset 0x2376 is its last byte, while kBase - 1 and kBase + kSize lie just
  // outside. With a code of 0 the message is about the stack instead, higher for a positive
  // difference and lower for a negative one. INT32_MIN must come out as 2147483648, which does not
  // fit a signed 32-bit number.
  const Case cases[] = {
      {"illegal instruction in the last byte",
       {kBase + 0x2376, 0xC000001D, kBase + 0x2376},
       "编译代码发生异常 0xC000001D（非法指令），程序无法继续运行。\n"
       "被调用的例程：代码偏移 0x00002376；出错位置：代码偏移 0x00002376。"},
      {"access violation in a system library",
       {kBase + 0x165, 0xC0000005, 0x7B00C0DE},
       "编译代码发生异常 0xC0000005（内存访问违例），程序无法继续运行。\n"
       "被调用的例程：代码偏移 0x00000165；出错位置：地址 0x7B00C0DE（编译代码之外）。"},
      {"below the code",
       {kBase, 0xC0000094, kBase - 1},
       "编译代码发生异常 0xC0000094（整数除以零），程序无法继续运行。\n"
       "被调用的例程：代码偏移 0x00000000；出错位置：地址 0x010DDA5B（编译代码之外）。"},
      {"an exception of no name",
       {kBase + 0x4C, 0xE0434352, kBase + kSize},
       "编译代码发生异常 0xE0434352，程序无法继续运行。\n"
       "被调用的例程：代码偏移 0x0000004C；出错位置：地址 0x010DFDD3（编译代码之外）。"},
      {"a routine that returned with ret 4",
       {kBase + 0x2376, 0, 0, 4},
       "编译代码返回时栈指针比调用前高 4 字节，程序无法继续运行。\n"
       "被调用的例程：代码偏移 0x00002376。"},
      {"a routine that returned with the stack as far down as it goes",
       {kBase + 0x10, 0, 0, INT32_MIN},
       "编译代码返回时栈指针比调用前低 2147483648 字节，程序无法继续运行。\n"
       "被调用的例程：代码偏移 0x00000010。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fault_message(c.fault, kBase, kSize), c.message) << c.name;
  }
}

}  // namespace
}  // namespace kv::runtime::testing
