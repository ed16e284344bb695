// The faces the runtime knows another way to.
#include "runtime/core/font_choice.h"

#include <cmath>

namespace kv::runtime {
namespace {

// Finds a substitute when the system answers a font request with another face, and works out the
// character width to ask for. A table maps a face to its other name or to a wider sibling; for the
// sibling, condensed_width narrows step by step using advances measured by the caller.
struct FaceRow {
  std::string_view face;
  std::string_view other;
  double width_ratio;
};
constexpr FaceRow kFallbacks[] = {
    {"微软雅黑", "Microsoft YaHei", 0},
    {"Microsoft YaHei", "微软雅黑", 0},
    {"楷体", "KaiTi", 0},
    {"KaiTi", "楷体", 0},
    {"宋体", "SimSun", 0},
    {"SimSun", "宋体", 0},
    {"Arial Narrow", "Arial", kCondensedWidthRatio},
};

// ASCII only: bytes of UTF-8 Chinese names pass unchanged and must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same_face(std::string_view requested, std::string_view chosen) {
  if (requested.size() != chosen.size()) return false;
  for (std::size_t i = 0; i < requested.size(); ++i) {
    if (lower(requested[i]) != lower(chosen[i])) return false;
  }
  return true;
}

std::optional<FaceFallback> face_fallback(std::string_view requested, std::string_view chosen) {
  if (same_face(requested, chosen)) return std::nullopt;
  for (const FaceRow& row : kFallbacks) {
    if (same_face(row.face, requested))
      return FaceFallback{std::string(row.other), row.width_ratio};
  }
  return std::nullopt;
}

int fallback_width(int measured_average_width, double width_ratio) {
  // Rounds to nearest: 7 * 0.79 = 5.53 gives 6. A width of 0 would mean the face's own width,
  // hence the floor of 1.
  const long w = std::lround(measured_average_width * width_ratio);
  return w < 1 ? 1 : static_cast<int>(w);
}

int condensed_width(int measured_average_width, double width_ratio,
                    const std::function<int(int width)>& advance_at) {
  const int own = advance_at(0);
  if (own <= 0) return 0;
  const double target = own * width_ratio;
  int width = fallback_width(measured_average_width, width_ratio) + 1;
  // Width 1 is returned unmeasured, so the search always ends with a usable width.
  for (; width > 1; --width) {
    if (advance_at(width) <= target) break;
  }
  return width;
}

}  // namespace kv::runtime
