// Where the runtime's windows open on the screens people have, and the
// editor drawn smaller where its stored size does not fit: the decisions
// alone, then the real form data built through the fake window system.
#include "runtime/core/window_placement.h"

#include <gtest/gtest.h>

#include "runtime/core/form_layout.h"
#include "tests/runtime/fake_window_system.h"
#include "tests/runtime/real_forms.h"

namespace kv::runtime {
namespace {

using testing::real_forms;

constexpr forms::Geometry kEditor{50, 50, 1092, 756};
constexpr FrameSize kFrame{6, 29};

struct PlaceCase {
  const char* name;
  forms::Geometry stored;
  Rect work;
  bool scalable;
  forms::Geometry want;
};

TEST(WindowPlacement, AWindowKeepsItsStoredPlaceWhenItFitsAndMovesOrShrinksWhenNot) {
  const PlaceCase cases[] = {
      {"1280x1024: the stored place", kEditor, {0, 0, 1280, 1024}, true, kEditor},
      {"a second monitor to the left: the stored place",
       kEditor,
       {-1920, 0, 1280, 1024},
       true,
       kEditor},
      {"1366x728: as high as the work area, at its top",
       kEditor,
       {0, 0, 1366, 728},
       true,
       {50, 0, 1050, 728}},
      {"800x600: as wide as the work area, moved up",
       kEditor,
       {0, 0, 800, 600},
       true,
       {0, 39, 800, 561}},
      {"1024x600", kEditor, {0, 0, 1024, 600}, true, {50, 0, 859, 600}},
      {"1280x680 (150 % of 1920x1080)", kEditor, {0, 0, 1280, 680}, true, {50, 0, 978, 680}},
      {"a work area below a top taskbar", kEditor, {0, 40, 1366, 768}, true, {50, 40, 1050, 728}},
      {"fits in size but not at its place: moved",
       {700, 400, 479, 502},
       {0, 0, 1024, 768},
       false,
       {545, 266, 479, 502}},
      {"the display at 800x600: its stored place",
       {50, 50, 469, 464},
       {0, 0, 800, 600},
       false,
       {50, 50, 469, 464}},
      {"not scalable and larger: at the work area's corner",
       {50, 50, 469, 464},
       {0, 0, 400, 300},
       false,
       {0, 0, 469, 464}},
  };
  for (const PlaceCase& c : cases) {
    const Placement p = place_window(c.stored, kFrame, c.work, c.scalable);
    EXPECT_EQ(p.geometry, c.want) << c.name;
    const bool size_fits = c.stored.width <= c.work.right - c.work.left &&
                           c.stored.height <= c.work.bottom - c.work.top;
    EXPECT_EQ(p.scale == 1.0, size_fits || !c.scalable) << c.name;
  }
}

TEST(WindowPlacement, TheFactorIsTheLargestThatFitsTheClientAreaInBothDirections) {
  const Placement tall = place_window(kEditor, kFrame, {0, 0, 1366, 728}, true);
  EXPECT_DOUBLE_EQ(tall.scale, (728.0 - 29) / (756 - 29));
  const Placement wide = place_window(kEditor, kFrame, {0, 0, 800, 600}, true);
  EXPECT_DOUBLE_EQ(wide.scale, (800.0 - 6) / (1092 - 6));
  EXPECT_DOUBLE_EQ(place_window(kEditor, kFrame, {0, 0, 1280, 1024}, true).scale, 1.0);
}

TEST(WindowPlacement, ScaledRectanglesRoundEachEdgeOnItsOwn) {
  struct Case {
    const char* name;
    forms::Geometry stored;
    double scale;
    forms::Geometry want;
  };
  const Case cases[] = {
      {"unscaled", {663, 403, 417, 40}, 1.0, {663, 403, 417, 40}},
      {"half", {663, 403, 417, 40}, 0.5, {332, 202, 208, 20}},
      {"above the client area", {600, -72, 16, 632}, 0.5, {300, -36, 8, 316}},
      {"a one-pixel line stays a line or vanishes", {10, 10, 1, 1}, 0.25, {3, 3, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_geometry(c.stored, c.scale), c.want) << c.name;
  EXPECT_EQ(scale_font_height(-13, 0.73), -9);
  EXPECT_EQ(scale_font_height(-1, 0.1), -1);
  EXPECT_EQ(scale_font_height(0, 0.5), 0);
  EXPECT_EQ(scale_font_height(-23, 1.0), -23);
}

bool overlap(const forms::Geometry& a, const forms::Geometry& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

struct Screen {
  const char* name;
  Rect work;
};
constexpr Screen kScreens[] = {
    {"800x600", {0, 0, 800, 600}},     {"1024x600", {0, 0, 1024, 600}},
    {"1280x680", {0, 0, 1280, 680}},   {"1366x728", {0, 0, 1366, 728}},
    {"1280x1024", {0, 0, 1280, 1024}},
};

// Every visible control of both windows lies inside its window's client
// area, the window inside the work area, and no two controls overlap that
// did not overlap as stored.
TEST(WindowPlacement, OnEveryScreenEachFormFitsAndItsLayoutKeepsItsShape) {
  for (const Screen& screen : kScreens) {
    testing::FakeWindowSystem windows;
    windows.work_area = screen.work;
    for (std::uint32_t form : {window_tables::kEditorForm, window_tables::kDisplayForm}) {
      const BuiltWindow built = build_form_window(windows, real_forms(), form);
      ASSERT_NE(built.handle, 0u) << screen.name;
      const testing::FakeWindow& w = windows.windows.at(built.handle);
      const forms::Geometry& g = w.placement.geometry;
      const FrameSize frame =
          w.settings.frame == Frame::kTitled ? windows.titled_frame : FrameSize{};
      EXPECT_GE(g.left, screen.work.left) << screen.name;
      EXPECT_GE(g.top, screen.work.top) << screen.name;
      EXPECT_LE(g.left + g.width, screen.work.right) << screen.name;
      EXPECT_LE(g.top + g.height, screen.work.bottom) << screen.name;
      const int client_width = g.width - frame.width, client_height = g.height - frame.height;
      for (std::size_t i = 0; i < built.controls.size(); ++i) {
        const testing::FakeControl& a = windows.controls.at(built.controls[i].handle);
        // The display's suffix labels lie outside its picture by design, and
        // the divider reaches above the client area as stored.
        const forms::Geometry& stored = a.settings.geometry;
        const bool inside_as_stored =
            stored.left >= 0 && stored.top >= 0 &&
            stored.left + stored.width <= w.settings.geometry.width - frame.width &&
            stored.top + stored.height <= w.settings.geometry.height - frame.height;
        if (inside_as_stored) {
          EXPECT_GE(a.geometry.left, 0) << screen.name << " " << a.settings.name;
          EXPECT_GE(a.geometry.top, 0) << screen.name << " " << a.settings.name;
          EXPECT_LE(a.geometry.left + a.geometry.width, client_width)
              << screen.name << " " << a.settings.name;
          EXPECT_LE(a.geometry.top + a.geometry.height, client_height)
              << screen.name << " " << a.settings.name;
        }
        for (std::size_t j = i + 1; j < built.controls.size(); ++j) {
          const testing::FakeControl& b = windows.controls.at(built.controls[j].handle);
          if (!overlap(a.settings.geometry, b.settings.geometry)) {
            EXPECT_FALSE(overlap(a.geometry, b.geometry))
                << screen.name << " " << a.settings.name << " and " << b.settings.name;
          }
        }
        if (a.settings.font) {
          EXPECT_EQ(a.font_height, scale_font_height(a.settings.font->height, w.placement.scale))
              << screen.name << " " << a.settings.name;
        }
      }
    }
  }
}

TEST(WindowPlacement, At1280x1024EveryRectangleIsTheStoredOne) {
  testing::FakeWindowSystem windows;
  for (std::uint32_t form : {window_tables::kEditorForm, window_tables::kDisplayForm}) {
    const BuiltWindow built = build_form_window(windows, real_forms(), form);
    const testing::FakeWindow& w = windows.windows.at(built.handle);
    EXPECT_EQ(w.placement.geometry, w.settings.geometry);
    EXPECT_EQ(w.placement.geometry.left, 50);
    EXPECT_EQ(w.placement.geometry.top, 50);
    for (const BuiltControl& c : built.controls) {
      const testing::FakeControl& fc = windows.controls.at(c.handle);
      EXPECT_EQ(fc.geometry, c.unit->geometry) << fc.settings.name;
    }
  }
}

}  // namespace
}  // namespace kv::runtime
