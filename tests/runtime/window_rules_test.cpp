// The window system's portable geometry: combo boxes fitted to their
// stored height, and the rows of a checked list box.
#include "runtime/core/window_rules.h"

#include <gtest/gtest.h>

#include "runtime/core/font_choice.h"

namespace kv::runtime {
namespace {

// The room for the list is a fixed addition, not a multiple of the stored height: 20 and 24 both
// gain exactly 200.
TEST(WindowRules, AComboBoxIsMadeWithRoomForItsDropDownList) {
  EXPECT_EQ(combo_creation_height(20), 220);
  EXPECT_EQ(combo_creation_height(24), 224);
}

// One fitting step: a field height of requested made a closed box measured high, where stored is
// wanted.
struct FitCase {
  const char* name;
  long requested;
  int stored;
  long measured;
  ComboFit want;
};

// The next field height is requested + stored - measured: 18 + 20 - 26 = 12, and 12 + 24 - 20 =
// 16. A result of 3 + 20 - 30 = -7 gives no next height, while 1 is still accepted.
TEST(WindowRules, EachFittingStepCorrectsTheFieldByWhatTheClosedBoxMisses) {
  const FitCase cases[] = {
      {"fits", 14, 20, 20, {true, std::nullopt}},
      {"too high: the field shrinks by the excess", 18, 20, 26, {false, 12}},
      {"too low: the field grows by the lack", 12, 24, 20, {false, 16}},
      {"the field would vanish", 3, 20, 30, {false, std::nullopt}},
      {"the field would be one pixel", 3, 20, 22, {false, 1}},
  };
  for (const FitCase& c : cases) {
    const ComboFit got = next_combo_field_height(c.requested, c.stored, c.measured);
    EXPECT_EQ(got.fits, c.want.fits) << c.name;
    // An empty next occurs both when the box fits and when no usable height is left, so only fits
    // tells the two apart.
    EXPECT_EQ(got.next, c.want.next) << c.name;
  }
}

TEST(WindowRules, ACheckedListRowIsAsHighAsItsTextAndNeverLowerThanItsCheckBox) {
  EXPECT_EQ(checked_list_item_height(31), 33);  // the logo lists' 23-pixel font
  EXPECT_EQ(checked_list_item_height(14), 16);
  EXPECT_EQ(checked_list_item_height(13), kCheckBoxSize + 2);
  EXPECT_EQ(checked_list_item_height(8), kCheckBoxSize + 2);
  EXPECT_EQ(checked_list_item_height(0), kCheckBoxSize + 2);
}

TEST(WindowRules, TheCheckBoxStandsAtTheRowsLeftCentredAndTheTextBesideIt) {
  // The row starts at 33 rather than 0, so a box placed without adding the row's top would fail
  // here.
  const Rect row{0, 33, 460, 66};
  const Rect box = check_box_of_row(row);
  EXPECT_EQ(box.left, kCheckMargin);
  EXPECT_EQ(box.right - box.left, kCheckBoxSize);
  EXPECT_EQ(box.bottom - box.top, kCheckBoxSize);
  // As much room above as below, to a pixel.
  EXPECT_LE(std::abs((box.top - row.top) - (row.bottom - box.bottom)), 1);
  const Rect text = text_of_row(row);
  EXPECT_EQ(text.left, box.right + kCheckMargin);
  EXPECT_EQ(text.right, row.right);
  EXPECT_EQ(text.top, row.top);
  EXPECT_EQ(text.bottom, row.bottom);
}

TEST(WindowRules, AClickTogglesTheMarkOnlyInTheCheckBoxColumn) {
  const Rect box = check_box_of_row({0, 0, 100, 20});
  EXPECT_TRUE(hits_check_box(0));
  EXPECT_TRUE(hits_check_box(box.right));  // the margin after the box still counts
  EXPECT_TRUE(hits_check_box(box.right + kCheckMargin - 1));
  // The text's left edge is the first x that no longer toggles; one pixel less still does.
  EXPECT_FALSE(hits_check_box(text_of_row({0, 0, 100, 20}).left));
}

TEST(WindowRules, EnterPressesTheFirstButtonInTabOrderAndNothingInAWindowWithoutOne) {
  auto place = [](ControlKind kind, int left, int top) {
    return TabPlace{kind, {left, top, 50, 20}, true, true};
  };
  const TabPlace editor[] = {
      place(ControlKind::kLabel, 0, 0), place(ControlKind::kButton, 400, 300),
      place(ControlKind::kEditBox, 10, 10), place(ControlKind::kButton, 100, 300)};
  EXPECT_EQ(default_button(editor), std::optional<std::size_t>(3));
  const TabPlace display[] = {place(ControlKind::kLabel, 0, 0),
                              place(ControlKind::kPictureBox, 10, 10)};
  EXPECT_EQ(default_button(display), std::nullopt);
  TabPlace hidden[] = {place(ControlKind::kButton, 0, 0), place(ControlKind::kButton, 0, 40)};
  hidden[0].visible = false;
  EXPECT_EQ(default_button(hidden), std::optional<std::size_t>(1));
}

TEST(FontChoice, AMissingFaceIsAskedForUnderItsOtherNameOrDrawnFromItsRegularSibling) {
  struct Case {
    const char* name;
    const char* requested;
    const char* chosen;
    std::optional<std::string> face;
    double ratio;
  };
  const Case cases[] = {
      {"there", "Arial Narrow", "Arial Narrow", std::nullopt, 0},
      {"there, in other case", "arial narrow", "Arial Narrow", std::nullopt, 0},
      {"condensed missing", "Arial Narrow", "Liberation Sans", "Arial", kCondensedWidthRatio},
      {"yahei by its English name", "微软雅黑", "SimSun", "Microsoft YaHei", 0},
      {"kaiti by its English name", "楷体", "Tahoma", "KaiTi", 0},
      {"kaiti by its Chinese name", "KaiTi", "Tahoma", "楷体", 0},
      {"nothing known: the system's choice", "Courier Fancy", "Tahoma", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto got = face_fallback(c.requested, c.chosen);
    ASSERT_EQ(got.has_value(), c.face.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->face, *c.face) << c.name;
    EXPECT_DOUBLE_EQ(got->width_ratio, c.ratio) << c.name;
  }
  EXPECT_EQ(fallback_width(8, kCondensedWidthRatio), 6);
  EXPECT_EQ(fallback_width(6, kCondensedWidthRatio), 5);
  EXPECT_EQ(fallback_width(1, kCondensedWidthRatio), 1);
  EXPECT_EQ(fallback_width(0, kCondensedWidthRatio), 1);
}

// A face whose sample is 139 pixels at its own width (an average of 8) and
// 17.5 pixels per unit of width asked for.
TEST(FontChoice, TheCondensedWidthIsTheLargestWhoseMeasuredAdvanceKeepsTheCondensedFacesAdvance) {
  std::vector<int> asked;
  const auto advance = [&](int width) {
    asked.push_back(width);
    return width == 0 ? 139 : static_cast<int>(width * 17.5);
  };
  // 0.79 of 139 is 109.8: width 6 gives 105, width 7 gives 122.
  EXPECT_EQ(condensed_width(8, kCondensedWidthRatio, advance), 6);
  EXPECT_EQ(asked.front(), 0);
  EXPECT_EQ(condensed_width(8, kCondensedWidthRatio, [](int) { return 0; }), 0);
  // Nothing narrow enough: the narrowest there is.
  EXPECT_EQ(condensed_width(8, kCondensedWidthRatio, [](int w) { return w == 0 ? 100 : 200; }), 1);
}

}  // namespace
}  // namespace kv::runtime
