// The Tab order: the editor window's real form data as a person reads it,
// and the rules on small layouts.
#include "runtime/core/tab_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/forms/forms_gbk.h"
#include "runtime/core/form_layout.h"
#include "tests/runtime/real_forms.h"

namespace kv::runtime {
namespace {

using testing::real_forms;

// The names (UTF-8) of a form's units in Tab order, the units taken in the
// order given.
std::vector<std::string> names_in_tab_order(const std::vector<const forms::Unit*>& units) {
  // The two lists grow together, so an index from tab_order(places) also finds the unit in
  // controls. A unit without control settings must be left out of both, or the names after it
  // would shift.
  std::vector<TabPlace> places;
  std::vector<const forms::Unit*> controls;
  for (const forms::Unit* u : units) {
    if (auto settings = control_settings(*u)) {
      places.push_back(tab_place(*settings));
      controls.push_back(u);
    }
  }
  std::vector<std::string> names;
  for (std::size_t i : tab_order(places)) names.push_back(forms::gbk_to_utf8(controls[i]->name));
  return names;
}

// The pointers lead into the static section behind real_forms(), so they stay valid after the
// return. The window's own unit is among them; names_in_tab_order has to cope with it.
std::vector<const forms::Unit*> stored_units(std::uint32_t form) {
  std::vector<const forms::Unit*> units;
  for (const forms::Unit& u : real_forms().units(form)) units.push_back(&u);
  return units;
}

std::string joined(const std::vector<std::string>& names) {
  std::string all;
  for (const auto& n : names) all += n + " ";
  return all;
}

TEST(TabOrder, EditorWindowInTheOrderAPersonReadsIt) {
  const std::vector<std::string> expected = {
      // The left half row by row, each row from left to right.
      "编辑框1", "组合框1", "组合框2", "组合框3", "组合框4", "组合框5", "组合框6", "组合框7",
      "组合框13", "组合框8", "组合框14", "组合框9", "组合框15", "组合框10", "组合框16", "组合框11",
      "组合框12",
      // The right half, top to bottom.
      "组合框17", "组合框18", "组合框19", "组合框20", "组合框21", "组合框22", "组合框23",
      "组合框24", "组合框25", "组合框26",
      // The logo lists, the check boxes, and 生成 last.
      "选择列表框1", "选择列表框2", "选择列表框3", "选择框1", "选择框2", "选择框4", "按钮1"};
  const auto order = names_in_tab_order(stored_units(window_tables::kEditorForm));
  EXPECT_EQ(order, expected) << joined(order);
}

TEST(TabOrder, DoesNotDependOnTheStoredOrder) {
  const auto stored = names_in_tab_order(stored_units(window_tables::kEditorForm));
  auto units = stored_units(window_tables::kEditorForm);
  std::reverse(units.begin(), units.end());
  EXPECT_EQ(names_in_tab_order(units), stored) << "reversed";
  std::rotate(units.begin(), units.begin() + 17, units.end());
  EXPECT_EQ(names_in_tab_order(units), stored) << "rotated";
}

TEST(TabOrder, DisplayWindowHasNoStop) {
  EXPECT_TRUE(names_in_tab_order(stored_units(window_tables::kDisplayForm)).empty());
}

// The expected orders are indexes into places; a place left out has no index there. A row reaches
// down to the middle of its first control: with top 0 and height 20 that is 10, so a top of 9
// joins the row and 10 starts a new one.
TEST(TabOrder, RulesOnSmallLayouts) {
  using K = ControlKind;
  auto field = [](std::int32_t left, std::int32_t top, std::int32_t width = 80,
                  std::int32_t height = 20) {
    return TabPlace{K::kComboBox, {left, top, width, height}, true, true};
  };
  // Only kind and top vary. In the case using it the button has the highest place and still comes
  // last, so kind outweighs position; edit and combo boxes count as one kind, ordered by top.
  auto of_kind = [](K kind, std::int32_t top) {
    return TabPlace{kind, {0, top, 80, 20}, true, true};
  };
  // Taller than wide, covering 100 to 110 across and 0 to 200 down. Beside it, a field at left 120
  // belongs to the later column; at top 250 the same field is below its end and falls into the
  // first column, hence the order 3, 2, 1 in that case.
  const TabPlace divider{K::kShapeBox, {100, 0, 10, 200}, true, false};
  TabPlace hidden = field(0, 0);
  hidden.visible = false;
  TabPlace no_stop = field(0, 0);
  no_stop.tab_stop = false;
  TabPlace hidden_divider = divider;
  hidden_divider.visible = false;
  struct Case {
    const char* name;
    std::vector<TabPlace> places;
    std::vector<std::size_t> order;
  };
  // Two cases guard the arithmetic. With height 0 the middle equals the top, yet equal tops must
  // still share a row. With INT32_MAX as both top and height, their sum does not fit 32 bits, so
  // edges and middles need a wider type.
  const Case cases[] = {
      {"a row's tops may differ by a pixel", {field(300, 461), field(0, 460)}, {1, 0}},
      {"a top above the first's middle joins its row", {field(200, 0), field(0, 9)}, {1, 0}},
      {"a top at the first's middle starts a new row", {field(200, 0), field(0, 10)}, {0, 1}},
      {"rows from the top, whatever the stored order",
       {field(0, 90), field(0, 30), field(0, 60)},
       {1, 2, 0}},
      {"fields, lists, check boxes, other kinds, buttons",
       {of_kind(K::kButton, 0), of_kind(K::kLabel, 10), of_kind(K::kCheckBox, 20),
        of_kind(K::kCheckedListBox, 30), of_kind(K::kEditBox, 40), of_kind(K::kComboBox, 50)},
       {4, 5, 3, 2, 1, 0}},
      {"a divider beside controls puts those right of it in a later column",
       {divider, field(120, 0), field(0, 0), field(120, 30), field(0, 30)},
       {2, 4, 1, 3}},
      {"below the divider's reach there is one column",
       {divider, field(120, 0), field(120, 250), field(0, 30)},
       {3, 2, 1}},
      {"a control across the divider stays in the first column",
       {divider, field(120, 0), field(50, 30, 100)},
       {2, 1}},
      {"a hidden divider divides nothing", {hidden_divider, field(120, 0), field(0, 30)}, {1, 2}},
      {"a wide shape box divides nothing",
       {TabPlace{K::kShapeBox, {0, 25, 300, 4}, true, false}, field(120, 0), field(0, 30)},
       {1, 2}},
      {"hidden controls and controls without a tab stop are left out",
       {hidden, field(0, 30), no_stop},
       {1}},
      {"controls of no height in one row", {field(50, 5, 80, 0), field(0, 5, 80, 0)}, {1, 0}},
      {"geometry at the ends of the range",
       {field(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX), field(INT32_MIN, INT32_MIN, -5, -5)},
       {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(tab_order(c.places), c.order) << c.name;
}

}  // namespace
}  // namespace kv::runtime
