// The form section reader and writer on a small hand-made section: round
// trip, malformed input refused with its message, writer refusals.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "image/forms/forms_reader.h"
#include "image/forms/forms_writer.h"
#include "inspect/forms_printer.h"
#include "tests/common/one_language.h"

namespace kv::forms {
namespace {

constexpr std::uint32_t kForm = 0x52010009;
constexpr std::uint32_t kWindowId = 0x06010007;
constexpr std::uint32_t kLabelId = 0x16010011;
constexpr std::uint32_t kValueId = 0x16010012;
constexpr std::uint32_t kHandler = 0x1234ABCD;  // stands once in the bytes
constexpr std::int32_t kValueFontHeight = -77;  // likewise

LogFont narrow_font() {
  LogFont f;
  f.height = kValueFontHeight;
  f.weight = 400;
  f.out_precision = 3;
  const std::string face("Arial Narrow\0Bold", 17);  // leftovers after the NUL
  std::copy(face.begin(), face.end(), f.face_name.begin());
  return f;
}

// A window, a label in the default font with the hand cursor, and a
// transparent label with a font, stored last.
FormSection small_section() {
  Unit window;
  window.id = kWindowId;
  window.type = static_cast<std::uint32_t>(UnitType::kWindow);
  window.geometry = {50, 50, 300, 200};
  window.flags = kFlagVisible;
  window.events = {{0, kHandler}};
  WindowBlock wb;
  wb.picture = {0x89, 'P', 'N', 'G'};
  wb.caption = "Win";
  window.block = wb;

  Unit label;
  label.id = kLabelId;
  label.type = static_cast<std::uint32_t>(UnitType::kLabel);
  label.name =
      "\xB1\xEA\xC7\xA9"
      "1";  // 标签1
  label.geometry = {1, -2, 30, 40};
  label.cursor = kCursorHand;
  label.flags = kFlagVisible;
  LabelBlock lb;
  lb.caption = "\xCF\xB5\xC1\xD0\r\nx";  // 系列, CR LF, x
  label.block = lb;

  Unit value;
  value.id = kValueId;
  value.type = static_cast<std::uint32_t>(UnitType::kTransparentLabel);
  value.name = "v";
  value.flags = kFlagVisible;
  TransparentLabelBlock tb;
  tb.font = narrow_font();
  tb.caption = "27";
  value.block = tb;

  FormSection s;
  s.forms.push_back(Form{kForm, 0x060DE000, 1, 2, 0, 0, {window, label, value}});
  return s;
}

Bytes small_bytes() {
  auto bytes = write_form_section(small_section());
  EXPECT_TRUE(bytes.ok()) << bytes.error().message;
  return bytes.ok() ? *bytes : Bytes{};
}

std::uint32_t get_u32(const Bytes& b, std::size_t off) {
  std::uint32_t v = 0;
  ByteReader r(b);
  EXPECT_TRUE(r.seek(off) && r.u32(v));
  return v;
}
void put_u32(Bytes& b, std::size_t off, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// The offset of the one place where these words stand in a row.
std::size_t find_words(const Bytes& b, std::initializer_list<std::uint32_t> words) {
  ByteWriter w;
  for (auto v : words) w.u32(v);
  const auto& needle = w.data();
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i + needle.size() <= b.size(); ++i) {
    if (std::equal(needle.begin(), needle.end(), b.begin() + static_cast<std::ptrdiff_t>(i)))
      hits.push_back(i);
  }
  EXPECT_EQ(hits.size(), 1u) << "the marker words must stand exactly once";
  return hits.empty() ? 0 : hits.front();
}

// Section layout of the small fixture: directory 12 bytes, then the form
// record: words A, B, two reserved, m, S at 12..35, identifiers, offsets.
constexpr std::size_t kFormStart = 12;
constexpr std::size_t kUnitCountAt = kFormStart + 16;
constexpr std::size_t kBodySizeAt = kFormStart + 20;
constexpr std::size_t kOffsetsAt = kFormStart + 24 + 3 * 4;
constexpr std::size_t kRecordsAt = kFormStart + 24 + 6 * 4;

std::size_t record_start(const Bytes& b, std::size_t unit) {
  return kRecordsAt + get_u32(b, kOffsetsAt + 4 * unit);
}

TEST(FormsIo, RoundTripIsByteIdentical) {
  const Bytes bytes = small_bytes();
  auto read = read_form_section(bytes);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, small_section());
  auto again = write_form_section(*read);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, bytes);
}

TEST(FormsIo, DecodesTextsFontsAndLookups) {
  auto s = read_form_section(small_bytes());
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s->form_ids(), std::vector<std::uint32_t>{kForm});
  ASSERT_NE(s->window(kForm), nullptr);
  EXPECT_EQ(s->window(kForm)->id, kWindowId);
  EXPECT_EQ(s->window(0x52010001), nullptr);
  EXPECT_EQ(s->units(kForm).size(), 3u);
  EXPECT_EQ(s->handler(kForm, kWindowId, 0), kHandler);
  EXPECT_EQ(s->handler(kForm, kWindowId, 1), std::nullopt);
  EXPECT_EQ(s->handler(kForm, kLabelId, 0), std::nullopt);
  EXPECT_EQ(s->unit(kForm, 0x16019999), nullptr);

  const Unit* label = s->unit(kForm, kLabelId);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->geometry, (Geometry{1, -2, 30, 40}));
  EXPECT_EQ(label->cursor, kCursorHand);
  const auto& lb = std::get<LabelBlock>(label->block);
  EXPECT_FALSE(lb.font.has_value());
  EXPECT_EQ(lb.caption, "\xCF\xB5\xC1\xD0\r\nx");

  const auto& tb = std::get<TransparentLabelBlock>(s->unit(kForm, kValueId)->block);
  ASSERT_TRUE(tb.font.has_value());
  EXPECT_EQ(tb.font->face(), "Arial Narrow");
  EXPECT_EQ(tb.font->face_name[13], 'B') << "leftovers are kept as stored";
  EXPECT_EQ(tb.font->height, kValueFontHeight);
}

// Stored texts reach a terminal only through the one escaper (escape
// sequences and DEL too, a backslash doubled so that a byte and the
// characters that spell it stay apart); JSON spells them its own way.
TEST(FormsIo, ListingShowsTextsThroughTheEscaper) {
  struct Case {
    const char* name;
    const char* caption;  // GBK, as stored
    const char* text;     // in the text listing
    const char* json;     // in the JSON listing
  };
  const Case cases[] = {
      {"controls", "\x1b]0;t\x07\x1b[2J\x7F", "caption: \\x1B]0;t\\x07\\x1B[2J\\x7F\n",
       "\"caption\":\"\\u001b]0;t\\u0007\\u001b[2J\\u007f\""},
      {"byte", "a\x01", "caption: a\\x01\n", "\"caption\":\"a\\u0001\""},
      {"characters", "a\\x01", "caption: a\\\\x01\n", "\"caption\":\"a\\\\x01\""},
      {"gbk", "\xCF\xB5\xC1\xD0", "caption: 系列\n", "\"caption\":\"系列\""},
  };
  for (const Case& c : cases) {
    FormSection section = small_section();
    std::get<LabelBlock>(section.forms[0].units[1].block).caption = c.caption;
    for (bool json : {false, true}) {
      const std::string listing = describe(section, json);
      EXPECT_NE(listing.find(json ? c.json : c.text), std::string::npos) << c.name << "\n"
                                                                         << listing;
      for (char ch : listing)
        EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << c.name << json;
      EXPECT_EQ(listing.find('\x7F'), std::string::npos) << c.name << json;
    }
  }
}

TEST(FormsIo, EveryTruncationIsRefused) {
  const Bytes bytes = small_bytes();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(read_form_section(prefix).ok()) << "prefix of " << n << " bytes";
  }
}

// Whatever the reader accepts, the writer gives back byte for byte: every
// stored byte is kept in the model or checked against what derives it.
TEST(FormsIo, AnyAcceptedChangeWritesBackIdentically) {
  const Bytes intact = small_bytes();
  int accepted = 0;
  for (std::size_t i = 0; i < intact.size(); ++i) {
    for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t(intact[i] + 1)}) {
      Bytes bytes = intact;
      bytes[i] = v;
      auto read = read_form_section(bytes);
      if (!read.ok()) continue;
      ++accepted;
      auto again = write_form_section(*read);
      ASSERT_TRUE(again.ok()) << "byte " << i << " = " << int{v} << ": " << again.error().message;
      ASSERT_EQ(*again, bytes) << "byte " << i << " = " << int{v};
    }
  }
  EXPECT_GT(accepted, static_cast<int>(intact.size())) << "most single-byte changes are data";
}

struct MalformedCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  std::string message;          // {N} stands for the fixture's size, {S} for its body size
  std::string message_zh = {};  // where given, the whole Chinese text
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class FormsMalformed : public testing::TestWithParam<MalformedCase> {};

const std::string kUnit1 = "form 0x52010009, unit 1 (0x16010011)";
const std::string kUnit2 = "form 0x52010009, unit 2 (0x16010012)";

const MalformedCase kMalformed[] = {
    {"shorter_than_directory_word", [](Bytes& b) { b.resize(2); },
     "form directory: size word: the section has only 2 bytes"},
    {"directory_size_not_multiple_of_8", [](Bytes& b) { put_u32(b, 0, 12); },
     "form directory: size 12 is not a multiple of 8"},
    {"directory_overruns_section", [](Bytes& b) { put_u32(b, 0, 8000); },
     "form directory: size 8000 runs past the end of the section ({N-4} bytes left)"},
    {"body_size_overruns_section",
     [](Bytes& b) { put_u32(b, kBodySizeAt, get_u32(b, kBodySizeAt) + 1); },
     "form 0x52010009: body size {S+1} runs past the end of the section ({S} bytes left)"},
    {"unit_count_overruns_body", [](Bytes& b) { put_u32(b, kUnitCountAt, 0x40000000); },
     "form 0x52010009: unit count 1073741824 does not fit in body size {S}"},
    {"no_units", [](Bytes& b) { put_u32(b, kUnitCountAt, 0); },
     "form 0x52010009: unit count 0, a form has at least its window unit"},
    {"offsets_not_back_to_back",
     [](Bytes& b) { put_u32(b, kOffsetsAt + 4, get_u32(b, kOffsetsAt + 4) + 1); },
     kUnit1 + ": record offset {O1+1}, expected {O1} (records stand back to back)"},
    {"record_size_overruns_form",
     [](Bytes& b) { put_u32(b, record_start(b, 2), get_u32(b, record_start(b, 2)) + 1); },
     kUnit2 + ": record size {R2+1} runs past the end of the form ({R2} bytes left)"},
    {"unknown_unit_type", [](Bytes& b) { put_u32(b, record_start(b, 1) + 4, 0x00010099); },
     kUnit1 + ": unit type 0x00010099 is not a known kind"},
    {"first_unit_not_window", [](Bytes& b) { put_u32(b, record_start(b, 0) + 4, 0x0001000A); },
     "form 0x52010009, unit 0 (0x06010007): the first unit is not the window unit"},
    {"window_unit_after_first", [](Bytes& b) { put_u32(b, record_start(b, 1) + 4, 0x00010001); },
     kUnit1 + ": a window unit after the first unit"},
    {"cursor_block_length",
     [](Bytes& b) {
       put_u32(b, find_words(b, {4, kCursorHand}), 8);
     },
     kUnit1 + ": cursor block: length 8, expected 4"},
    {"event_count_overruns_record",
     [](Bytes& b) {
       put_u32(b, find_words(b, {1, 0, kHandler}), 0x10000000);
     },
     "form 0x52010009, unit 0 (0x06010007): event binding count: 268435456 bindings run past "
     "the end of the record"},
    {"font_block_length_12",
     [](Bytes& b) {
       put_u32(b, find_words(b, {60, static_cast<std::uint32_t>(kValueFontHeight)}), 12);
     },
     kUnit2 + ": transparent label block: font block: length 12, expected 0 or 60"},
    {"caption_count_overruns_record", [](Bytes& b) { put_u32(b, b.size() - 6, 1000); },
     kUnit2 + ": transparent label block: caption: count 1000 runs past the end of the record (2 "
              "bytes left)",
     "窗口 0x52010009，控件 2（0x16010012）：透明标签属性块：标题：数量 1000 超出记录末尾（剩余 2 "
     "字节）"},
    {"block_ends_before_record",
     [](Bytes& b) {
       const std::size_t r2 = record_start(b, 2);
       put_u32(b, r2, get_u32(b, r2) + 3);
       put_u32(b, kBodySizeAt, get_u32(b, kBodySizeAt) + 3);
       b.insert(b.end(), {7, 7, 7});
     },
     kUnit2 + ": transparent label block ends 3 bytes before the end of the record"},
    {"bytes_after_last_form", [](Bytes& b) { b.push_back(0); },
     "form section: 1 bytes after the last form record"},
};

// Fills in the fixture's own sizes: {N-4}, {S}, {S+1}, {O1}, {O1+1}, {R2}, {R2+1}.
std::string expected_message(std::string m, const Bytes& intact) {
  const std::uint32_t s = get_u32(intact, kBodySizeAt);
  const std::uint32_t o1 = get_u32(intact, kOffsetsAt + 4);
  const std::uint32_t r2 = get_u32(intact, record_start(intact, 2));
  const std::pair<std::string, std::size_t> keys[] = {
      {"{N-4}", intact.size() - 4}, {"{S}", s},   {"{S+1}", s + 1},  {"{O1}", o1},
      {"{O1+1}", o1 + 1},           {"{R2}", r2}, {"{R2+1}", r2 + 1}};
  for (const auto& [key, value] : keys) {
    for (auto at = m.find(key); at != std::string::npos; at = m.find(key)) {
      m.replace(at, key.size(), std::to_string(value));
    }
  }
  return m;
}

TEST_P(FormsMalformed, IsRefusedWithItsMessage) {
  const Bytes intact = small_bytes();
  Bytes bytes = intact;
  GetParam().damage(bytes);
  auto read = read_form_section(bytes);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, expected_message(GetParam().message, intact));
  EXPECT_TRUE(test::is_one_language(read.error()));
  if (!GetParam().message_zh.empty()) {
    EXPECT_EQ(read.error().message_zh, GetParam().message_zh);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FormsMalformed, testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormsIo, WriterRefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* name;
    std::function<void(FormSection&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"nul_in_name", [](FormSection& s) { s.forms[0].units[1].name = std::string("a\0b", 3); },
       kUnit1 + ": name: contains a NUL byte"},
      {"too_many_items",
       [](FormSection& s) {
         ComboBoxBlock b;
         b.items.resize(70000);
         s.forms[0].units[1].type = static_cast<std::uint32_t>(UnitType::kComboBox);
         s.forms[0].units[1].block = b;
       },
       kUnit1 + ": combo box block: item count: 70000 items do not fit in 16 bits"},
      {"block_of_another_kind", [](FormSection& s) { s.forms[0].units[1].block = ButtonBlock{}; },
       kUnit1 + ": the property block does not belong to unit type 0x0001000A"},
      {"window_not_first",
       [](FormSection& s) { std::swap(s.forms[0].units[0], s.forms[0].units[1]); },
       "form 0x52010009, unit 0 (0x16010011): the first unit is not the window unit"},
  };
  for (const auto& c : cases) {
    FormSection s = small_section();
    c.change(s);
    auto bytes = write_form_section(s);
    ASSERT_FALSE(bytes.ok()) << c.name;
    EXPECT_EQ(bytes.error().message, c.message) << c.name;
    EXPECT_TRUE(test::is_one_language(bytes.error())) << c.name;
  }
}

}  // namespace
}  // namespace kv::forms
