// The logo table, one row per key, and the numbering of its pictures.
#include "app/logo_table.h"

#include <algorithm>
#include <vector>

#include "app/constants.h"

namespace kv::constants {
namespace {

// A key's picture: its own of one kind, the picture of an earlier key
// again, or none (a none item).
enum Shape { kTall, kWide, kPng, kAgain, kNone };

struct KeyRow {
  std::int32_t logo_index;
  std::string_view list_item;
  Shape shape;
  LogoFamily family = LogoFamily::kIntel;
  std::string_view name{}, tier{}, line{};
  std::int32_t again = 0;  // kAgain: the key whose picture it shows
};

using F = LogoFamily;

// clang-format off
constexpr KeyRow kKeys[] = {
    {1, "（默认LOGO图）", kTall, F::kIntel, "处理器", "", "默认"},
    {2, "2、3代志强", kWide, F::kXeon, "志强", "", "第二、三代"},
    {3, "2、3代酷睿i3", kWide, F::kCoreI3, "酷睿", "i3", "第二、三代"},
    {4, "2、3代酷睿i5", kWide, F::kCoreI5, "酷睿", "i5", "第二、三代"},
    {5, "2、3代酷睿i7", kWide, F::kCoreI7, "酷睿", "i7", "第二、三代"},
    {6, "2、3代酷睿i7极致版", kWide, F::kExtreme, "酷睿", "i7", "极致版"},
    {7, "4、5代奔腾", kTall, F::kPentium, "奔腾", "", "第四、五代"},
    {8, "4、5代志强", kTall, F::kXeon, "志强", "", "第四、五代"},
    {9, "4、5代灵动", kTall, F::kAtom, "灵动", "", "第四、五代"},
    {10, "4、5代赛扬", kTall, F::kCeleron, "赛扬", "", "第四、五代"},
    {11, "4、5代酷睿i3", kTall, F::kCoreI3, "酷睿", "i3", "第四、五代"},
    {12, "4、5代酷睿i5", kTall, F::kCoreI5, "酷睿", "i5", "第四、五代"},
    {13, "4、5代酷睿i7", kTall, F::kCoreI7, "酷睿", "i7", "第四、五代"},
    {14, "4、5代酷睿m", kTall, F::kCoreM, "酷睿", "m", "第四、五代"},
    {15, "678代奔腾", kWide, F::kPentium, "奔腾", "", "第六至八代"},
    {16, "678代志强", kWide, F::kXeon, "志强", "", "第六至八代"},
    {17, "678代赛扬", kWide, F::kCeleron, "赛扬", "", "第六至八代"},
    {18, "678代酷睿i3", kWide, F::kCoreI3, "酷睿", "i3", "第六至八代"},
    {19, "678代酷睿i5", kWide, F::kCoreI5, "酷睿", "i5", "第六至八代"},
    {20, "678代酷睿i7", kWide, F::kCoreI7, "酷睿", "i7", "第六至八代"},
    {21, "678代酷睿m3", kWide, F::kCoreM, "酷睿", "m3", "第六至八代"},
    {22, "678代酷睿m5", kWide, F::kCoreM, "酷睿", "m5", "第六至八代"},
    {23, "678代酷睿m7", kWide, F::kCoreM, "酷睿", "m7", "第六至八代"},
    {24, "771志强", kTall, F::kXeon, "志强", "771", "服务器"},
    {25, "i7金牌限量版", kWide, F::kGold, "酷睿", "i7", "金牌限量版"},
    {26, "INTEL大标通用", kAgain, {}, "", "", "", 1},
    {27, "intel老通用", kPng, F::kIntelOld, "处理器", "", "经典"},
    {28, "一代i3", kWide, F::kCoreI3, "酷睿", "i3", "第一代"},
    {29, "一代i5", kWide, F::kCoreI5, "酷睿", "i5", "第一代"},
    {30, "一代i7", kWide, F::kCoreI7, "酷睿", "i7", "第一代"},
    {31, "一代i7极致", kWide, F::kExtreme, "酷睿", "i7", "极致 第一代"},
    {32, "初代奔腾极致", kTall, F::kExtreme, "奔腾", "", "初代极致版"},
    {33, "一代志强", kWide, F::kXeon, "志强", "", "第一代"},
    {34, "一代灵动", kWide, F::kAtom, "灵动", "", "第一代"},
    {35, "奔腾2", kTall, F::kPentium, "奔腾", "II", ""},
    {36, "奔腾3", kTall, F::kPentium, "奔腾", "III", ""},
    {37, "奔腾2、3代", kWide, F::kPentium, "奔腾", "", "第二、三代"},
    {38, "奔腾3笔记本", kTall, F::kPentium, "奔腾", "III", "笔记本"},
    {39, "奔腾4", kTall, F::kPentium, "奔腾", "4", ""},
    {40, "奔腾478笔记本", kTall, F::kPentium, "奔腾", "4", "478 笔记本"},
    {41, "奔腾4ht", kTall, F::kPentium, "奔腾", "4", "HT"},
    {42, "奔腾4极致", kTall, F::kExtreme, "奔腾", "4", "极致版"},
    {43, "奔腾d", kTall, F::kPentium, "奔腾", "D", ""},
    {44, "奔腾mmx", kTall, F::kPentium, "奔腾", "MMX", ""},
    {45, "奔腾笔记本", kTall, F::kPentium, "奔腾", "", "笔记本"},
    {46, "奔腾金牌", kWide, F::kGold, "奔腾", "", "金牌"},
    {47, "安腾", kWide, F::kItanium, "安腾", "", ""},
    {48, "安腾2", kTall, F::kItanium, "安腾", "2", ""},
    {49, "志强phi", kWide, F::kXeon, "志强", "Phi", ""},
    {50, "志强金牌", kWide, F::kGold, "志强", "", "金牌"},
    {51, "志强铂金", kWide, F::kPlatinum, "志强", "", "铂金"},
    {52, "志强铜牌", kWide, F::kBronze, "志强", "", "铜牌"},
    {53, "志强银牌", kWide, F::kSilver, "志强", "", "银牌"},
    {54, "灵动x3", kTall, F::kAtom, "灵动", "x3", ""},
    {55, "灵动x5", kTall, F::kAtom, "灵动", "x5", ""},
    {56, "灵动x7", kTall, F::kAtom, "灵动", "x7", ""},
    {57, "灵动初代", kTall, F::kAtom, "灵动", "", "初代"},
    {58, "赛扬2、3代", kWide, F::kCeleron, "赛扬", "", "第二、三代"},
    {59, "赛扬d", kTall, F::kCeleron, "赛扬", "D", ""},
    {60, "赛扬m", kTall, F::kCeleron, "赛扬", "M", ""},
    {61, "赛扬双核", kTall, F::kCeleron, "赛扬", "", "双核"},
    {62, "酷睿2", kWide, F::kCore2, "酷睿", "2", ""},
    {63, "酷睿2duo", kWide, F::kCore2, "酷睿", "2", "Duo"},
    {64, "酷睿2四核", kWide, F::kCore2, "酷睿", "2", "四核"},
    {65, "酷睿2极限", kWide, F::kExtreme, "酷睿", "2", "极限版"},
    {66, "酷睿duo", kTall, F::kCoreDuo, "酷睿", "", "Duo"},
    {67, "酷睿i5x", kWide, F::kCoreX, "酷睿", "i5", "X 系列"},
    {68, "酷睿i7x", kWide, F::kCoreX, "酷睿", "i7", "X 系列"},
    {69, "酷睿i9x", kWide, F::kCoreX, "酷睿", "i9", "X 系列"},
    {70, "酷睿solo", kTall, F::kCoreDuo, "酷睿", "", "Solo"},
    {71, "金牌酷睿i9", kWide, F::kGold, "酷睿", "i9", "金牌"},
    {74, "", kNone},
    {75, "（默认logo图）", kTall, F::kAmd, "处理器", "", "默认"},
    {76, "8代a10", kWide, F::kApu, "A10", "", "第八代"},
    {77, "8代a8", kWide, F::kApu, "A8", "", "第八代"},
    {78, "8代fx", kWide, F::kFx, "FX", "", "第八代"},
    {79, "a10", kWide, F::kApu, "A10", "", "APU"},
    {80, "a4", kWide, F::kApu, "A4", "", "APU"},
    {81, "a6", kWide, F::kApu, "A6", "", "APU"},
    {82, "a8", kWide, F::kApu, "A8", "", "APU"},
    {83, "a12", kWide, F::kApu, "A12", "", "APU"},
    {84, "epyc", kWide, F::kEpyc, "EPYC", "", "服务器"},
    {85, "e1", kWide, F::kESeries, "E1", "", "APU"},
    {86, "e2", kWide, F::kESeries, "E2", "", "APU"},
    {87, "amd皓龙", kWide, F::kOpteron, "皓龙", "", ""},
    {88, "AMD通用", kAgain, {}, "", "", "", 75},
    {89, "fx", kWide, F::kFx, "FX", "", ""},
    {90, "新速龙", kWide, F::kAthlon, "速龙", "", "新款"},
    {91, "新闪龙", kWide, F::kSempron, "闪龙", "", "新款"},
    {92, "毒龙", kTall, F::kDuron, "毒龙", "", ""},
    {93, "瑞龙", kWide, F::kRyzen, "瑞龙", "", ""},
    {94, "瑞龙3", kWide, F::kRyzen, "瑞龙", "3", ""},
    {95, "瑞龙5", kWide, F::kRyzen, "瑞龙", "5", ""},
    {96, "瑞龙7", kWide, F::kRyzen, "瑞龙", "7", ""},
    {97, "皓龙64", kTall, F::kOpteron, "皓龙", "64", ""},
    {98, "皓龙64新", kTall, F::kOpteron, "皓龙", "64", "新款"},
    {99, "皓龙x", kWide, F::kOpteron, "皓龙", "X", ""},
    {100, "线程撕裂者", kWide, F::kThreadripper, "线程撕裂者", "", ""},
    {101, "翼龙2", kTall, F::kPhenom, "翼龙", "II", ""},
    {102, "翼龙6", kTall, F::kPhenom, "翼龙", "X6", ""},
    {103, "翼龙64", kTall, F::kPhenom, "翼龙", "64", ""},
    {104, "翼龙fx 64", kTall, F::kPhenom, "翼龙", "FX", "64"},
    {105, "翼龙x2", kTall, F::kPhenom, "翼龙", "X2", ""},
    {106, "翼龙x3 64", kTall, F::kPhenom, "翼龙", "X3", "64"},
    {107, "翼龙x4", kTall, F::kPhenom, "翼龙", "X4", ""},
    {108, "老a10", kWide, F::kApu, "A10", "", "旧款"},
    {109, "老a6", kWide, F::kApu, "A6", "", "旧款"},
    {110, "老fx", kWide, F::kFx, "FX", "", "旧款"},
    {111, "速龙2", kTall, F::kAthlon, "速龙", "II", ""},
    {112, "速龙64", kTall, F::kAthlon, "速龙", "64", ""},
    {113, "速龙64 fx", kTall, F::kAthlon, "速龙", "64", "FX"},
    {114, "速龙64 X2", kTall, F::kAthlon, "速龙", "64", "X2"},
    {115, "速龙64笔记本", kTall, F::kAthlon, "速龙", "64", "笔记本"},
    {116, "速龙MP", kTall, F::kAthlon, "速龙", "MP", ""},
    {117, "速龙x2 64", kTall, F::kAthlon, "速龙", "X2", "64"},
    {118, "速龙x2", kTall, F::kAthlon, "速龙", "X2", ""},
    {119, "速龙XP", kTall, F::kAthlon, "速龙", "XP", ""},
    {120, "速龙初代", kTall, F::kAthlon, "速龙", "", "初代"},
    {121, "闪龙", kTall, F::kSempron, "闪龙", "", ""},
    {122, "G系列", kWide, F::kEmbedded, "G", "", "系列"},
    {123, "R系列", kWide, F::kEmbedded, "R", "", "系列"},
    {124, "速龙GE系列", kWide, F::kAthlon, "速龙", "GE", "系列"},
    {150, "", kNone},
    {151, "兆芯", kTall, F::kZhaoxin, "兆芯", "", ""},

};
// clang-format on

PictureKind kind_of(Shape shape) {
  switch (shape) {
    case kTall:
      return PictureKind::bmp_65x81;
    case kPng:
      return PictureKind::png_94x70;
    default:
      return PictureKind::bmp_93x70;
  }
}

std::vector<LogoEntry> make_table() {
  std::vector<LogoEntry> table;
  int next_picture = 1;
  for (const auto& row : kKeys) {
    LogoEntry entry{row.logo_index, row.list_item, 0, PictureKind::bmp_93x70, {}};
    if (row.shape == kAgain) {
      for (const auto& earlier : table) {
        if (earlier.logo_index == row.again) {
          entry.picture = earlier.picture;
          entry.kind = earlier.kind;
          entry.lettering = earlier.lettering;
        }
      }
    } else if (row.shape != kNone) {
      entry.picture = next_picture++;
      entry.kind = kind_of(row.shape);
      entry.lettering = {row.family, row.name, row.tier, row.line};
    }
    table.push_back(entry);
  }
  return table;
}

std::vector<std::int32_t> make_bases() {
  std::vector<std::int32_t> bases = {0};
  for (const auto& row : kKeys) {
    if (row.shape == kNone) bases.push_back(row.logo_index);
  }
  return bases;
}

const std::vector<std::int32_t>& bases() {
  static const std::vector<std::int32_t> b = make_bases();
  return b;
}

}  // namespace

std::span<const LogoEntry> logo_table() {
  static const std::vector<LogoEntry> table = make_table();
  return table;
}

int picture_count() {
  int count = 0;
  for (const auto& entry : logo_table()) count = std::max(count, entry.picture);
  return count;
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

int logo_list_count() { return static_cast<int>(bases().size()); }

std::int32_t list_base(int list) {
  if (list < 0 || list >= logo_list_count()) return -1;
  return bases()[static_cast<std::size_t>(list)];
}

int logo_list(std::int32_t logo_index) {
  if (logo_picture(logo_index) == 0) return -1;
  int list = -1;
  for (int n = 0; n < logo_list_count(); ++n) {
    if (logo_index > list_base(n)) list = n;
  }
  return list;
}

}  // namespace kv::constants
