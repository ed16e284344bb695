// The constant pool: offsets of every named item, the logo table, the pool
// built from the committed pictures, and the builder's refusals.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <set>
#include <string>

#include "app/constants.h"
#include "app/logo_table.h"
#include "base/bytes.h"
#include "tests/common/test_files.h"

namespace kv::constants {
namespace {

// The offsets are written out as numbers and not derived from the layout, so a change in any
// item's size shows up in the cases behind it.
struct OffsetCase {
  std::string name;
  std::uint32_t offset;
};

class PoolOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(PoolOffset, ItemLiesAtItsConstOffset) {
  const auto off = const_offset(GetParam().name);
  ASSERT_TRUE(off.has_value()) << GetParam().name;
  EXPECT_EQ(*off, GetParam().offset);
}

// Each offset follows from the item before it. The hint's 55 bytes and terminator end at 0x38, two
// 8-byte doubles lead to 0x48, and picture 1 with 8 bytes in front of its 6586 ends at 0x1A0A.
INSTANTIATE_TEST_SUITE_P(
    Layout, PoolOffset,
    ::testing::Values(OffsetCase{"esc_hint", 0x0}, OffsetCase{"list2_logo_base", 0x38},
                      OffsetCase{"list3_logo_base", 0x40}, OffsetCase{"logo_picture_1", 0x48},
                      OffsetCase{"logo_picture_2", 0x1A0A}, OffsetCase{"logo_picture_26", 0x2CB3E},
                      OffsetCase{"logo_picture_71", 0x7BA7D},
                      OffsetCase{"logo_picture_119", 0xD09F5},
                      OffsetCase{"logo_picture_120", 0xD2873}, OffsetCase{"empty_text", 0xD4235},
                      OffsetCase{"ticks_per_mhz", 0xD4236}, OffsetCase{"kernel32.dll", 0xD423E},
                      OffsetCase{"QueryPerformanceFrequency", 0xD424B},
                      OffsetCase{"QueryPerformanceCounter", 0xD4265},
                      OffsetCase{"IsWow64Process", 0xD427D}),
    [](const auto& info) {
      std::string n = info.param.name;
      // Test names may not hold a dot, so kernel32.dll becomes kernel32_dll. The cast is needed
      // because isalnum is undefined for negative char values.
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(PoolLayout, ItemsAreContiguousAndEndAtPoolSize) {
  std::uint32_t expected = 0;
  for (const auto& item : pool_layout()) {
    EXPECT_EQ(item.offset, expected) << item.name;
    expected = item.offset + item.size;
  }
  EXPECT_EQ(expected, pool_size());
  EXPECT_EQ(pool_size(), 0xD428Cu);  // this program's pool
  EXPECT_FALSE(const_offset("no_such_item").has_value());
}

TEST(PoolLayout, PictureKindsFollowTheTallList) {
  const std::set<int> tall = {1,   7,   8,   9,   10,  11,  12,  13,  14,  24,  31,  34,  35,  37,
                              38,  39,  40,  41,  42,  43,  44,  47,  53,  54,  55,  56,  58,  59,
                              60,  65,  69,  71,  87,  92,  93,  96,  97,  98,  99,  100, 101, 102,
                              106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 120};
  ASSERT_EQ(tall.size(), 54u);
  for (int picture = 1; picture <= picture_count(); ++picture) {
    const auto kind = picture_kind(picture);
    const auto want = picture == 26         ? PictureKind::png_94x70
                      : tall.count(picture) ? PictureKind::bmp_65x81
                                            : PictureKind::bmp_93x70;
    EXPECT_EQ(kind, want) << "picture " << picture;
  }
}

struct LogoCase {
  std::int32_t logo_index;
  int picture;  // 0: no picture
};

class LogoTable : public ::testing::TestWithParam<LogoCase> {};

// The two lookups must agree: an index has a pool offset exactly when it has a picture.
TEST_P(LogoTable, IndexShowsPicture) {
  EXPECT_EQ(logo_picture(GetParam().logo_index), GetParam().picture);
  EXPECT_EQ(logo_const_offset(GetParam().logo_index).has_value(), GetParam().picture != 0);
}

// Covers both sides of each break in the numbering. Index 26 shows picture 1 again, so 27 shows 26
// and the numbers run one behind up to 71; 88 repeats picture 71 in the same way. Indices 0, -1
// and 152 lie outside the keys with pictures.
INSTANTIATE_TEST_SUITE_P(Keys, LogoTable,
                         ::testing::Values(LogoCase{1, 1}, LogoCase{2, 2}, LogoCase{25, 25},
                                           LogoCase{26, 1}, LogoCase{27, 26}, LogoCase{71, 70},
                                           LogoCase{72, 0}, LogoCase{73, 0}, LogoCase{74, 0},
                                           LogoCase{75, 71}, LogoCase{87, 83}, LogoCase{88, 71},
                                           LogoCase{89, 84}, LogoCase{124, 119}, LogoCase{150, 0},
                                           LogoCase{151, 120}, LogoCase{0, 0}, LogoCase{-1, 0},
                                           LogoCase{152, 0}),
                         [](const auto& info) {
                           // A minus sign is not allowed in a test name, so -1 becomes "minus1".
                           const auto i = info.param.logo_index;
                           return (i < 0 ? "minus" + std::to_string(-i) : std::to_string(i));
                         });

// 120 distinct numbers with lowest 1 and highest 120 mean that no picture is left unused. The 122
// rows with a picture are two more than that, because indices 26 and 88 reuse pictures 1 and 71.
TEST(LogoTable, KeysAndPictures) {
  std::set<int> pictures;
  int with_picture = 0;
  for (const auto& e : logo_table()) {
    if (e.picture == 0) continue;
    ++with_picture;
    pictures.insert(e.picture);
  }
  EXPECT_EQ(logo_table().size(), 124u);
  EXPECT_EQ(with_picture, 122);
  EXPECT_EQ(pictures.size(), 120u);
  EXPECT_EQ(*pictures.begin(), 1);
  EXPECT_EQ(*pictures.rbegin(), 120);
  // A reused picture is stored once, and both indices lead to the same offset.
  EXPECT_EQ(logo_const_offset(26), const_offset("logo_picture_1"));
}

// The kind and size of the picture a key shows, for the telling keys of
// this program: the defaults of each list, the shared pictures, the PNG,
// the last keys.
struct KeyKindCase {
  std::int32_t logo_index;
  PictureKind kind;
  int width, height;
};

TEST(LogoTable, TellingKeysShowTheirPictureKind) {
  const KeyKindCase cases[] = {
      {1, PictureKind::bmp_65x81, 65, 81},   {2, PictureKind::bmp_93x70, 93, 70},
      {26, PictureKind::bmp_65x81, 65, 81},  {27, PictureKind::png_94x70, 94, 70},
      {71, PictureKind::bmp_93x70, 93, 70},  {75, PictureKind::bmp_65x81, 65, 81},
      {76, PictureKind::bmp_93x70, 93, 70},  {88, PictureKind::bmp_65x81, 65, 81},
      {124, PictureKind::bmp_93x70, 93, 70}, {151, PictureKind::bmp_65x81, 65, 81},
  };
  for (const auto& c : cases) {
    const int picture = logo_picture(c.logo_index);
    ASSERT_NE(picture, 0) << "key " << c.logo_index;
    EXPECT_EQ(picture_kind(picture), c.kind) << "key " << c.logo_index;
    EXPECT_EQ(picture_shape(picture_kind(picture)).width, c.width) << "key " << c.logo_index;
    EXPECT_EQ(picture_shape(picture_kind(picture)).height, c.height) << "key " << c.logo_index;
  }
}

// The table's own rules: keys ascending; pictures numbered in the order the
// keys first name them; a key that shows an earlier key's picture shows its
// kind and lettering too; the none keys have no list item and split the
// keys into the lists, whose positions count from 1.
TEST(LogoTable, RowsFollowTheTablesRules) {
  std::int32_t previous = 0;
  int highest = 0;
  std::map<int, const LogoEntry*> owner;
  std::map<int, int> position;  // list -> last position
  for (const auto& e : logo_table()) {
    EXPECT_GT(e.logo_index, previous) << "keys ascend";
    previous = e.logo_index;
    if (e.picture == 0) {
      EXPECT_TRUE(e.list_item.empty()) << "key " << e.logo_index;
      EXPECT_EQ(logo_list(e.logo_index), -1) << "key " << e.logo_index;
      continue;
    }
    EXPECT_FALSE(e.list_item.empty()) << "key " << e.logo_index;
    if (e.picture > highest) {
      EXPECT_EQ(e.picture, highest + 1) << "key " << e.logo_index;
      highest = e.picture;
      owner[e.picture] = &e;
    } else {
      const LogoEntry& first = *owner.at(e.picture);
      EXPECT_EQ(e.kind, first.kind) << "key " << e.logo_index;
      EXPECT_EQ(e.lettering.name, first.lettering.name) << "key " << e.logo_index;
    }
    EXPECT_EQ(picture_owner(e.picture), owner.at(e.picture)) << "key " << e.logo_index;
    const int list = logo_list(e.logo_index);
    ASSERT_GE(list, 0) << "key " << e.logo_index;
    EXPECT_EQ(e.logo_index - list_base(list), ++position[list]) << "key " << e.logo_index;
  }
  EXPECT_EQ(highest, picture_count());
  EXPECT_EQ(logo_list_count(), 3);
  EXPECT_EQ(list_base(1), 74);
  EXPECT_EQ(list_base(2), 150);
}

// Encodes the expected text as the pool stores it. A failed conversion returns a marker text, so
// the comparison fails visibly.
std::string gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  std::string in = utf8, out(utf8.size() * 2, '\0');
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size(), ol = out.size();
  const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return "<conversion failed>";
  // iconv lowers ol by the bytes it writes, so what remains is the unused tail of the buffer.
  out.resize(out.size() - ol);
  return out;
}

// The pool is built once from all committed pictures and shared by the tests, which only read it.
// Each call of at() hands out its own reader, so one test's position cannot affect another.
class BuiltPool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = build_pool(test::committed_pictures());
    ASSERT_TRUE(built.ok()) << built.error().message;
    pool_ = new std::vector<std::uint8_t>(std::move(built.value()));
  }
  static void TearDownTestSuite() {
    delete pool_;
    pool_ = nullptr;
  }
  static ByteReader at(std::uint32_t offset) {
    ByteReader r(*pool_);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros work only in functions that return
    // void.
    EXPECT_TRUE(r.seek(offset));
    return r;
  }
  static std::vector<std::uint8_t>* pool_;
};
std::vector<std::uint8_t>* BuiltPool::pool_ = nullptr;

TEST_F(BuiltPool, SizeAndTexts) {
  ASSERT_EQ(pool_->size(), pool_size());
  std::string text;
  auto r = at(0);
  ASSERT_TRUE(r.cstring(text));
  EXPECT_EQ(text, gbk("为了显示效果的逼真本窗口无标题，如需关闭窗口请按ESC键！"));
  EXPECT_EQ(text.size(), 55u);
  EXPECT_EQ(r.offset(), 0x38u);
  r = at(0xD4235);
  ASSERT_TRUE(r.cstring(text));
  EXPECT_EQ(text, "");
  for (const auto& [off, want] : {std::pair<std::uint32_t, std::string>{0xD423E, "kernel32.dll"},
                                  {0xD424B, "QueryPerformanceFrequency"},
                                  {0xD4265, "QueryPerformanceCounter"},
                                  {0xD427D, "IsWow64Process"}}) {
    r = at(off);
    ASSERT_TRUE(r.cstring(text)) << want;
    EXPECT_EQ(text, want);
  }
  EXPECT_TRUE(r.at_end());
}

// Exact comparison is right here, since these whole numbers have exact double values. 0xD4236 is
// not a multiple of 8, so the value is read through the reader and not through a double pointer.
TEST_F(BuiltPool, DoublesReadInPlace) {
  for (const auto& [off, want] :
       {std::pair<std::uint32_t, double>{0x38, 74.0}, {0x40, 150.0}, {0xD4236, 1000000.0}}) {
    double v = 0;
    auto r = at(off);
    ASSERT_TRUE(r.f64(v));
    EXPECT_EQ(v, want) << "at " << off;
  }
}

TEST_F(BuiltPool, ByteArraysHoldTheFiles) {
  const auto pictures = test::committed_pictures();
  std::uint32_t one = 0, n = 0;
  auto r = at(0x48);
  // Two 32-bit numbers precede a picture's bytes: a 1 and the byte count. The file itself
  // therefore starts at 0x48 + 8 = 0x50.
  ASSERT_TRUE(r.u32(one) && r.u32(n));
  EXPECT_EQ(one, 1u);
  EXPECT_EQ(n, 6586u);
  EXPECT_EQ((*pool_)[0x50], 'B');
  EXPECT_EQ((*pool_)[0x51], 'M');
  EXPECT_EQ(0x48 + 8 + n, 0x1A0Au);

  auto files = pool_pictures(*pool_);
  ASSERT_TRUE(files.ok()) << files.error().message;
  ASSERT_EQ(files->size(), pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_TRUE(
        std::equal((*files)[i].begin(), (*files)[i].end(), pictures[i].begin(), pictures[i].end()))
        << "picture " << i + 1;
  }
}

TEST(BuildPool, RefusesPicturesOfTheWrongShape) {
  auto pictures = test::committed_pictures();
  auto swapped = pictures;
  std::swap(swapped[0], swapped[1]);  // 93 x 70 where 65 x 81 belongs
  auto r = build_pool(swapped);
  ASSERT_FALSE(r.ok());
  // The space after the number matters: without it the search would also accept a message about
  // picture 10 or 100.
  EXPECT_NE(r.error().message.find("logo picture 1 "), std::string::npos) << r.error().message;

  auto renamed = pictures;
  // Index 25 is picture 26, the only PNG. Its size stays right, so the refusal has to come from
  // the content.
  renamed[25][1] = 'Q';  // not a PNG signature any more
  r = build_pool(renamed);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("logo picture 26 "), std::string::npos) << r.error().message;

  pictures.pop_back();
  EXPECT_FALSE(build_pool(pictures).ok());
}

TEST(PoolPictures, RefusesATruncatedOrDamagedPool) {
  auto built = build_pool(test::committed_pictures());
  ASSERT_TRUE(built.ok());
  auto pool = built.value();
  // The lost byte is the terminator of the last text, behind all pictures, and the pool must still
  // be refused.
  pool.pop_back();
  EXPECT_FALSE(pool_pictures(pool).ok());
  pool = built.value();
  // Changes the low byte of the count, turning 6586 (0x19BA) into 6655 (0x19FF), while the pool
  // keeps its full size.
  pool[0x48 + 4] = 0xFF;  // byte count of picture 1
  auto r = pool_pictures(pool);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("logo picture 1 "), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace kv::constants
