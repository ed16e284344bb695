// The logo table and the numbering of its pictures.
#include "app/logo_table.h"

#include <array>
#include <vector>

#include "app/constants.h"

namespace kv::constants {
namespace {

// Keys follow the logo index that the generate handler computes: the position in the first list,
// the second list's position plus 74, or the third's plus 150. So 75 is position 1 of the second
// list and 151 position 1 of the third, while 74 and 150 stand for position 0.
struct KeyRow {
  std::int32_t logo_index;
  std::string_view list_item;
  std::int32_t reuses;  // the key whose picture it shows again; 0 for its own, -1 for none
};

// clang-format off
constexpr KeyRow kKeys[] = {
    {1, "（默认LOGO图）", 0}, {2, "2、3代志强", 0}, {3, "2、3代酷睿i3", 0},
    {4, "2、3代酷睿i5", 0}, {5, "2、3代酷睿i7", 0}, {6, "2、3代酷睿i7极致版", 0},
    {7, "4、5代奔腾", 0}, {8, "4、5代志强", 0}, {9, "4、5代灵动", 0}, {10, "4、5代赛扬", 0},
    {11, "4、5代酷睿i3", 0}, {12, "4、5代酷睿i5", 0}, {13, "4、5代酷睿i7", 0},
    {14, "4、5代酷睿m", 0}, {15, "678代奔腾", 0}, {16, "678代志强", 0}, {17, "678代赛扬", 0},
    {18, "678代酷睿i3", 0}, {19, "678代酷睿i5", 0}, {20, "678代酷睿i7", 0},
    {21, "678代酷睿m3", 0}, {22, "678代酷睿m5", 0}, {23, "678代酷睿m7", 0},
    {24, "771志强", 0}, {25, "i7金牌限量版", 0}, {26, "INTEL大标通用", 1},
    {27, "intel老通用", 0}, {28, "一代i3", 0}, {29, "一代i5", 0}, {30, "一代i7", 0},
    {31, "一代i7极致", 0}, {32, "初代奔腾极致", 0}, {33, "一代志强", 0}, {34, "一代灵动", 0},
    {35, "奔腾2", 0}, {36, "奔腾3", 0}, {37, "奔腾2、3代", 0}, {38, "奔腾3笔记本", 0},
    {39, "奔腾4", 0}, {40, "奔腾478笔记本", 0}, {41, "奔腾4ht", 0}, {42, "奔腾4极致", 0},
    {43, "奔腾d", 0}, {44, "奔腾mmx", 0}, {45, "奔腾笔记本", 0}, {46, "奔腾金牌", 0},
    {47, "安腾", 0}, {48, "安腾2", 0}, {49, "志强phi", 0}, {50, "志强金牌", 0},
    {51, "志强铂金", 0}, {52, "志强铜牌", 0}, {53, "志强银牌", 0}, {54, "灵动x3", 0},
    {55, "灵动x5", 0}, {56, "灵动x7", 0}, {57, "灵动初代", 0}, {58, "赛扬2、3代", 0},
    {59, "赛扬d", 0}, {60, "赛扬m", 0}, {61, "赛扬双核", 0}, {62, "酷睿2", 0},
    {63, "酷睿2duo", 0}, {64, "酷睿2四核", 0}, {65, "酷睿2极限", 0}, {66, "酷睿duo", 0},
    {67, "酷睿i5x", 0}, {68, "酷睿i7x", 0}, {69, "酷睿i9x", 0}, {70, "酷睿solo", 0},
    {71, "金牌酷睿i9", 0}, {74, "", -1}, {75, "（默认logo图）", 0}, {76, "8代a10", 0},
    {77, "8代a8", 0}, {78, "8代fx", 0}, {79, "a10", 0}, {80, "a4", 0}, {81, "a6", 0},
    {82, "a8", 0}, {83, "a12", 0}, {84, "epyc", 0}, {85, "e1", 0}, {86, "e2", 0},
    {87, "amd皓龙", 0}, {88, "AMD通用", 75}, {89, "fx", 0}, {90, "新速龙", 0},
    {91, "新闪龙", 0}, {92, "毒龙", 0}, {93, "瑞龙", 0}, {94, "瑞龙3", 0}, {95, "瑞龙5", 0},
    {96, "瑞龙7", 0}, {97, "皓龙64", 0}, {98, "皓龙64新", 0}, {99, "皓龙x", 0},
    {100, "线程撕裂者", 0}, {101, "翼龙2", 0}, {102, "翼龙6", 0}, {103, "翼龙64", 0},
    {104, "翼龙fx 64", 0}, {105, "翼龙x2", 0}, {106, "翼龙x3 64", 0}, {107, "翼龙x4", 0},
    {108, "老a10", 0}, {109, "老a6", 0}, {110, "老fx", 0}, {111, "速龙2", 0},
    {112, "速龙64", 0}, {113, "速龙64 fx", 0}, {114, "速龙64 X2", 0}, {115, "速龙64笔记本", 0},
    {116, "速龙MP", 0}, {117, "速龙x2 64", 0}, {118, "速龙x2", 0}, {119, "速龙XP", 0},
    {120, "速龙初代", 0}, {121, "闪龙", 0}, {122, "G系列", 0}, {123, "R系列", 0},
    {124, "速龙GE系列", 0}, {150, "", -1}, {151, "兆芯", 0},
};
// clang-format on

std::vector<LogoEntry> make_table() {
  std::vector<LogoEntry> table;
  // Advances for rows with a picture of their own, so numbers fall behind keys: key 27 gets
  // picture 26, key 75 picture 71 and key 151 picture 120. Inserting such a row renumbers the
  // later pictures, which kTallPictures, kPngPicture and the pool order in constants.cpp depend
  // on.
  int next_picture = 1;
  for (const auto& row : kKeys) {
    int picture = 0;
    if (row.reuses == 0) {
      picture = next_picture++;
    } else if (row.reuses > 0) {
      // Searches the rows built so far, so a reused key must stand earlier in kKeys; otherwise the
      // picture stays 0. Key 88 reuses 75 and gets picture 71.
      for (const auto& earlier : table) {
        if (earlier.logo_index == row.reuses) picture = earlier.picture;
      }
    }
    table.push_back({row.logo_index, row.list_item, picture});
  }
  return table;
}

}  // namespace

std::span<const LogoEntry> logo_table() {
  static const std::vector<LogoEntry> table = make_table();
  return table;
}

// Returns 0 both for a key without a picture, such as 74, and for an index not in the table, such
// as 72.
int logo_picture(std::int32_t logo_index) {
  for (const auto& entry : logo_table()) {
    if (entry.logo_index == logo_index) return entry.picture;
  }
  return 0;
}

// Keys that share a picture share its offset: 1 and 26 both lead to picture 1 at 0x48.
std::optional<std::uint32_t> logo_const_offset(std::int32_t logo_index) {
  const int picture = logo_picture(logo_index);
  if (picture == 0) return std::nullopt;
  return const_offset(picture_name(picture));
}

// The first match is the row that introduced the picture, because reusing rows come later: picture
// 71 gives key 75, not 88.
const LogoEntry* picture_owner(int picture) {
  for (const auto& entry : logo_table()) {
    // Without the test for 0, picture 0 would match key 74, which has no picture.
    if (entry.picture == picture && picture != 0) return &entry;
  }
  return nullptr;
}

}  // namespace kv::constants
