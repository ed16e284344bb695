// Window and control settings decided from the stored units, a form's
// window built from them, picture sizes, and the checks of library references and form bindings.
#include "runtime/core/form_layout.h"

#include <gtest/gtest.h>

#include "app/window_tables.h"
#include "base/hex_text.h"
#include "image/forms/forms_gbk.h"
#include "image/forms/forms_writer.h"
#include "image/program_image.h"
#include "runtime/core/program_check.h"
#include "tests/common/one_language.h"
#include "tests/runtime/fake_window_system.h"
#include "tests/runtime/real_forms.h"

namespace kv::runtime {
namespace {

using testing::real_forms;

// Runs the layout code on the application's own form data and compares the outcome with fixed
// figures, so a change to that data can require new expectations here. settings_of finds a unit by
// form and identifier and turns it into control settings, which the settings tests then inspect.
// The build tests hand the same forms to build_form_window with a fake window system, and read the
// result from its records and from the step callbacks. The program checks start from an input that
// passes and then spoil one thing at a time.
ControlSettings settings_of(std::uint32_t form, std::uint32_t id) {
  const forms::Unit* u = real_forms().unit(form, id);
  EXPECT_NE(u, nullptr) << hex8_text(id);
  return control_settings(*u).value();
}

TEST(FormLayout, ControlsKeepTheirStoredSettings) {
  struct Case {
    const char* name;
    std::uint32_t form, id;
    ControlKind kind;
    bool tab_stop;
    std::uint32_t cursor;
    std::uint32_t text_colour;
    bool centred, wraps;
  };
  const std::uint32_t e = window_tables::kEditorForm, d = window_tables::kDisplayForm;
  // The rows are chosen to tell the flags apart: the two labels differ only in vertical centring,
  // and the two transparent labels have centring and wrapping the other way round. The checked
  // list box is the one row with a cursor of its own.
  const Case cases[] = {
      {"标签12 heading", e, 0x1601249E, ControlKind::kLabel, false, 0, 0x0000FF, true, true},
      {"标签19 notice", e, 0x16014EE5, ControlKind::kLabel, false, 0, 0x0000FF, false, true},
      {"组合框3", e, 0x160124A9, ControlKind::kComboBox, true, 0, 0, false, true},
      {"选择列表框2", e, 0x160123DB, ControlKind::kCheckedListBox, true, 32649, 0, false, true},
      {"外形框1 divider", e, 0x160124B6, ControlKind::kShapeBox, false, 0, 0, false, true},
      {"按钮1", e, 0x160121FE, ControlKind::kButton, true, 0, 0, false, true},
      {"透明标签1", d, 0x16012425, ControlKind::kTransparentLabel, false, 0, 0, true, false},
      {"透明标签24 two lines", d, 0x1601240E, ControlKind::kTransparentLabel, false, 0, 0, false,
       true},
      {"图片框1", d, 0x160123F7, ControlKind::kPictureBox, false, 0, 0, false, true},
  };
  for (const auto& c : cases) {
    const ControlSettings s = settings_of(c.form, c.id);
    EXPECT_EQ(s.kind, c.kind) << c.name;
    // The geometry must equal the stored one exactly. Scaling to the window comes later, when the
    // control is created.
    EXPECT_EQ(s.geometry, real_forms().unit(c.form, c.id)->geometry) << c.name;
    EXPECT_TRUE(s.visible) << c.name;
    EXPECT_EQ(s.tab_stop, c.tab_stop) << c.name;
    EXPECT_EQ(s.cursor, c.cursor) << c.name;
    EXPECT_EQ(s.text_colour, c.text_colour) << c.name;
    EXPECT_EQ(s.centre_vertically, c.centred) << c.name;
    EXPECT_EQ(s.wrap, c.wraps) << c.name;
  }
}

TEST(FormLayout, CaptionsItemsFontsAndStartStates) {
  const auto author = settings_of(window_tables::kEditorForm, 0x16014EE1);
  // Captions are held in GBK, so the UTF-8 literal is converted before comparing, and the CR LF
  // inside it must survive. Plain ASCII captions, such as "1" below, need no conversion.
  EXPECT_EQ(author.caption, forms::utf8_to_gbk("作者:\r\nTolvaren").value());
  ASSERT_TRUE(author.font.has_value());
  EXPECT_EQ(author.font->height, -14);

  const auto combo = settings_of(window_tables::kEditorForm, 0x160124A4);  // 组合框8
  // Stops the test here if the list is empty, since items[0] is read below.
  ASSERT_EQ(combo.items.size(), 1u);
  EXPECT_EQ(combo.selected_item, std::optional<std::size_t>(0));
  EXPECT_EQ(combo.items[0].back(), ' ');  // the trailing space stays
  EXPECT_FALSE(combo.font.has_value());

  const auto list = settings_of(window_tables::kEditorForm, 0x160123D8);
  EXPECT_EQ(list.items.size(), 72u);
  // A list without a selection gives an empty optional, which differs from the combo box above,
  // where index 0 really is selected.
  EXPECT_FALSE(list.selected_item.has_value());

  const auto value = settings_of(window_tables::kDisplayForm, 0x16012425);
  ASSERT_TRUE(value.font.has_value());
  EXPECT_EQ(value.font->face(), "Arial Narrow");
  EXPECT_EQ(value.caption, "1");

  const auto divider = settings_of(window_tables::kEditorForm, 0x160124B6);
  EXPECT_EQ(divider.line_colour, 0x0000FFu);
  // The default colour comes through as the marker value itself; it is not replaced by an actual
  // colour at this stage.
  EXPECT_EQ(divider.background, forms::kDefaultColour);

  // The window unit is not a control.
  EXPECT_FALSE(control_settings(*real_forms().window(window_tables::kEditorForm)).has_value());
}

// The building of a form's window, as the runtime and the forms viewer use
// it, with a platform that refuses one control, or the window.
TEST(FormBuild, ARefusedControlIsReportedAndLeftOutAndTheOthersAreBuilt) {
  constexpr std::uint32_t kButton1 = 0x160121FE;
  testing::FakeWindowSystem windows;
  // The fake returns handle 0 for this identifier and makes all the other controls as usual.
  windows.refuse_controls = {kButton1};
  std::vector<std::string> steps_seen;
  FormBuildSteps steps;
  steps.window_made = [&](Handle window, const WindowSettings& settings) {
    steps_seen.push_back("window " + std::to_string(window) + " " + settings.caption);
    // The fake logs each request, so a log of one entry means that only create_window has been
    // called so far.
    EXPECT_EQ(windows.log.size(), 1u) << "the window step runs before any control is made";
  };
  steps.control_made = [&](const forms::Unit& unit, const ControlSettings& settings, Handle h) {
    EXPECT_EQ(settings.id, unit.id);
    // The step runs for a refused control too, with handle 0. That is how the refusal gets into
    // steps_seen, and returning true lets the building go on after it.
    steps_seen.push_back(hex8_text(unit.id) + (h == 0 ? " refused" : ""));
    return true;
  };
  const BuiltWindow built =
      build_form_window(windows, real_forms(), window_tables::kEditorForm, steps);
  ASSERT_NE(built.handle, 0u);
  // Building leaves the window hidden; showing it is a separate call.
  EXPECT_FALSE(windows.windows.at(built.handle).shown);
  ASSERT_FALSE(steps_seen.empty());
  EXPECT_EQ(steps_seen.front(),
            "window " + std::to_string(built.handle) + " " +
                window_settings(*real_forms().window(window_tables::kEditorForm)).caption);
  // Every control was asked for, the refused one was reported and is not
  // among those built; each built one is its unit's control of this window.
  EXPECT_EQ(steps_seen.size(), 1 + built.controls.size() + 1);
  // Together with the count above (one window step, one step for each built control, one refusal),
  // this shows that the refusal was reported once and not retried.
  EXPECT_EQ(std::count(steps_seen.begin(), steps_seen.end(), hex8_text(kButton1) + " refused"), 1);
  for (const BuiltControl& c : built.controls) {
    EXPECT_NE(c.unit->id, kButton1);
    // at() throws if the handle was never made, so a made-up handle in the result fails the test
    // as well.
    const testing::FakeControl& made = windows.controls.at(c.handle);
    EXPECT_EQ(made.window, built.handle) << hex8_text(c.unit->id);
    EXPECT_EQ(made.settings.id, c.unit->id);
  }
  // The fake lists as children only the controls it really made, so equal counts mean that none
  // was made and then left out of the result.
  EXPECT_EQ(windows.windows.at(built.handle).children.size(), built.controls.size());
}

TEST(FormBuild, AControlStepThatSaysStopEndsTheBuildingThere) {
  testing::FakeWindowSystem windows;
  int made = 0;
  FormBuildSteps steps;
  // window_made is left unset here, so the builder must accept a missing step.
  steps.control_made = [&](const forms::Unit&, const ControlSettings&, Handle) {
    // Gives true, true, false for the first three controls. The third has already been made when
    // the step says stop, so it still counts among the built ones.
    return ++made < 3;
  };
  const BuiltWindow built =
      build_form_window(windows, real_forms(), window_tables::kEditorForm, steps);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(built.controls.size(), 3u);
  EXPECT_EQ(windows.controls.size(), 3u);
}

TEST(FormBuild, ARefusedWindowOrAFormNotHeldBuildsNothing) {
  bool stepped = false;
  FormBuildSteps steps;
  steps.window_made = [&](Handle, const WindowSettings&) { stepped = true; };
  steps.control_made = [&](const forms::Unit&, const ControlSettings&, Handle) {
    // The assignment is intended: it records the call and returns true. The steps serve both
    // halves of the test, and the check at the end covers both.
    return stepped = true;
  };

  testing::FakeWindowSystem refusing;
  refusing.refuse_windows = true;
  const BuiltWindow refused =
      build_form_window(refusing, real_forms(), window_tables::kEditorForm, steps);
  EXPECT_EQ(refused.handle, 0u);
  EXPECT_TRUE(refused.controls.empty());
  // The window is asked for once, and after the refusal no control is requested.
  EXPECT_EQ(refusing.log, std::vector<std::string>{"create_window"});

  testing::FakeWindowSystem windows;
  const BuiltWindow unknown = build_form_window(windows, real_forms(), 0x52019999, steps);
  EXPECT_EQ(unknown.handle, 0u);
  // With an unknown form nothing is requested from the platform, not even the window.
  EXPECT_TRUE(windows.log.empty());
  EXPECT_FALSE(stepped);
}

TEST(FormLayout, PictureSizeFromPngAndBmpHeaders) {
  const auto png = testing::background_png();
  EXPECT_EQ(picture_size(png)->width, 469);
  EXPECT_EQ(picture_size(png)->height, 464);
  // BMP: width at 18, height at 22 (negative: top-down rows).
  std::vector<std::uint8_t> bmp(54, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[18] = 65;
  // The four bytes, low byte first, make 0xFFFFFFAF. As a signed number that is 0xAF - 0x100 = 175
  // - 256 = -81, and the size must report 81.
  bmp[22] = 0xAF;  // -81
  bmp[23] = bmp[24] = bmp[25] = 0xFF;
  ASSERT_TRUE(picture_size(bmp).has_value());
  EXPECT_EQ(picture_size(bmp)->width, 65);
  EXPECT_EQ(picture_size(bmp)->height, 81);
  // These are an empty file, a BMP signature without a header, a PNG cut after its width (bytes 16
  // to 19) and before its height, and a file long enough for a BMP header but without a signature.
  const std::vector<std::vector<std::uint8_t>> refused = {
      {},
      {'B', 'M'},
      std::vector<std::uint8_t>(png.begin(), png.begin() + 20),
      std::vector<std::uint8_t>(54, 0),
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_FALSE(picture_size(refused[i]).has_value()) << i;
  }
}

TEST(ProgramCheck, LibraryReferencesAgainstTheLibrariesFound) {
  const auto refs = image::standard_libraries();
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_TRUE(check_library(refs[0], 1, kernel_library()).ok());
  // The capitals matter: "IEXT" is accepted here and "iext" gets past the name check in the cases
  // below, so names are compared without regard to case.
  const AvailableLibrary iext{"IEXT", image::kIextIdentifier, 2, 0};
  EXPECT_TRUE(check_library(refs[1], 2, iext).ok());

  struct Case {
    const char* name;
    AvailableLibrary found;
    const char* says;
    const char* says_zh;
  };
  // The major version must match and the minor must not be lower. With 5.7 required, 5.6 and 6.9
  // are refused, while 5.9 is accepted after the loop.
  const Case cases[] = {
      {"another library",
       {"settings", iext.identifier, 2, 0},
       "the library found is \"settings\"",
       "找到的支持库是 “settings”"},
      {"other identifier",
       {"iext", "00000000000000000000000000000000", 2, 0},
       "identifier",
       "标识符是 00000000000000000000000000000000，而不是 "},
      {"older minor",
       {"krnln", kernel_library().identifier, 5, 6},
       "version 5.6 cannot serve version 5.7",
       "版本 5.6 无法满足所要求的版本 5.7"},
      {"other major",
       {"krnln", kernel_library().identifier, 6, 9},
       "version 6.9 cannot serve",
       "版本 6.9 无法满足"},
  };
  for (const auto& c : cases) {
    // The row's name selects the reference: the first two rows go against the second library, the
    // version rows against the first. Renaming a row therefore means changing this test too.
    const auto& ref =
        std::string(c.name) == "another library" || std::string(c.name) == "other identifier"
            ? refs[1]
            : refs[0];
    auto r = check_library(ref, 1, c.found);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message.find(c.says), std::string::npos)
        << c.name << ": " << r.error().message;
    EXPECT_NE(r.error().message_zh.find(c.says_zh), std::string::npos)
        << c.name << ": " << r.error().message_zh;
    EXPECT_TRUE(kv::test::is_one_language(
        r.error(), {"krnln", "iext", "settings", kernel_library().identifier}))
        << c.name;
  }
  // A newer minor version serves.
  EXPECT_TRUE(check_library(refs[0], 1, {"krnln", kernel_library().identifier, 5, 9}).ok());
}

TEST(ProgramCheck, FormsMustBindEventsInsideTheCodeAndNameTheImagesLibraries) {
  // Builds the smallest image the check needs, a form section and a code section. Between calls
  // only the code's size and the number of libraries kept vary, so a failure comes from one of
  // those.
  auto make = [](const forms::FormSection& f, std::size_t code_size, std::size_t libraries) {
    image::ProgramImage img;
    img.libraries = image::standard_libraries();
    img.libraries.resize(libraries);
    image::Section form;
    form.name = std::string(image::kFormName);
    form.data = forms::write_form_section(f).value();
    image::Section code;
    code.name = std::string(image::kCodeName);
    code.data.assign(code_size, 0xC3);
    img.sections = {form, code};
    return img;
  };
  EXPECT_TRUE(read_program_forms(make(real_forms(), 0x2377, 2)).ok());
  // The display fill handler at 0x165 lies outside 0x165 bytes of code.
  auto r = read_program_forms(make(real_forms(), 0x165, 2));
  // This is the exact boundary: 0x165 bytes have offsets 0 to 0x164, so a handler at 0x165 is the
  // first one outside.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("outside the code"), std::string::npos) << r.error().message;
  // The transparent labels belong to library 2.
  r = read_program_forms(make(real_forms(), 0x2377, 1));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("names no library"), std::string::npos) << r.error().message;
  // No form section at all.
  image::ProgramImage empty;
  EXPECT_FALSE(read_program_forms(empty).ok());
}

}  // namespace
}  // namespace kv::runtime
