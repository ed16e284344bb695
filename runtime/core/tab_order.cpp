// The Tab order from the controls' kinds and geometry.
#include "runtime/core/tab_order.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace kv::runtime {
namespace {

// Geometry widened before adding: stored values are any 32-bit numbers.
struct Extent {
  std::int64_t left, top, right, bottom;
};

Extent extent_of(const forms::Geometry& g) {
  return {g.left, g.top, std::int64_t{g.left} + std::max(g.width, 0),
          std::int64_t{g.top} + std::max(g.height, 0)};
}

int kind_rank(ControlKind kind) {
  switch (kind) {
    case ControlKind::kEditBox:
    case ControlKind::kComboBox:
      return 0;
    case ControlKind::kCheckedListBox:
      return 1;
    case ControlKind::kCheckBox:
      return 2;
    case ControlKind::kButton:
      return 4;
    default:
      return 3;
  }
}

bool is_divider(const TabPlace& p) {
  return p.visible && p.kind == ControlKind::kShapeBox && p.geometry.height > p.geometry.width;
}

struct Entry {
  std::size_t index;
  int rank;
  int column;
  Extent at;
};

// A control joins the row of `first` when its top lies above the middle of
// `first` (or level with its top, for a control of no height).
bool in_row_of(const Entry& first, const Entry& e) {
  const std::int64_t height = std::max<std::int64_t>(first.at.bottom - first.at.top, 1);
  return 2 * e.at.top < 2 * first.at.top + height;
}

}  // namespace

TabPlace tab_place(const ControlSettings& settings) {
  return {settings.kind, settings.geometry, settings.visible, settings.tab_stop};
}

std::vector<std::size_t> tab_order(std::span<const TabPlace> places) {
  std::vector<Extent> dividers;
  for (const TabPlace& p : places) {
    if (is_divider(p)) dividers.push_back(extent_of(p.geometry));
  }

  std::vector<Entry> entries;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const TabPlace& p = places[i];
    if (!p.visible || !p.tab_stop) continue;
    const Extent at = extent_of(p.geometry);
    const auto column = std::count_if(dividers.begin(), dividers.end(), [&](const Extent& d) {
      return d.right <= at.left && d.top < at.bottom && at.top < d.bottom;
    });
    entries.push_back({i, kind_rank(p.kind), static_cast<int>(column), at});
  }

  auto by_top = [](const Entry& a, const Entry& b) {
    return std::tie(a.rank, a.column, a.at.top, a.at.left, a.index) <
           std::tie(b.rank, b.column, b.at.top, b.at.left, b.index);
  };
  auto by_left = [](const Entry& a, const Entry& b) {
    return std::tie(a.at.left, a.at.top, a.index) < std::tie(b.at.left, b.at.top, b.index);
  };
  std::sort(entries.begin(), entries.end(), by_top);
  for (auto row = entries.begin(); row != entries.end();) {
    auto end = std::next(row);
    while (end != entries.end() && end->rank == row->rank && end->column == row->column &&
           in_row_of(*row, *end)) {
      ++end;
    }
    std::sort(row, end, by_left);
    row = end;
  }

  std::vector<std::size_t> order;
  order.reserve(entries.size());
  for (const Entry& e : entries) order.push_back(e.index);
  return order;
}

}  // namespace kv::runtime
