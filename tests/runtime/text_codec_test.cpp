// The runtime's text conversions where they need no platform: UTF-8 and
// UTF-16 walks, what an invalid sequence becomes, characters outside the
// Basic Multilingual Plane on their way to GBK, and how a GBK text splits
// into characters. Also the host's own GBK conversion (the form data's) on
// the same characters.
#include "runtime/core/text_codec.h"

#include <gtest/gtest.h>

#include "image/forms/forms_gbk.h"

namespace kv::runtime {
namespace {

constexpr char16_t kFffd = kReplacementCharacter;

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(TextCodec, Utf8ToUtf16WithOneReplacementForEachMaximalInvalidSubsequence) {
  const Utf8Case cases[] = {
      {"empty", "", u""},
      {"ASCII", "OK 1", u"OK 1"},
      {"two, three and four bytes", "\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x98\x80",
       u"\u00E9\u4F60\U0001F600"},
      {"a stray continuation byte",
       "a\x80"
       "b",
       {u'a', kFffd, u'b'}},
      {"a lead byte at the end", "a\xE4", {u'a', kFffd}},
      {"a sequence cut short at the end", "a\xE4\xBD", {u'a', kFffd}},
      {"a sequence cut short by ASCII",
       "\xE4\xBD"
       "b",
       {kFffd, u'b'}},
      {"an overlong slash", "\xC0\xAF", {kFffd, kFffd}},
      {"an overlong three-byte form", "\xE0\x80\xAF", {kFffd, kFffd, kFffd}},
      {"a surrogate", "\xED\xA0\x80", {kFffd, kFffd, kFffd}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {kFffd, kFffd, kFffd, kFffd}},
      {"F5 and FF", "\xF5\xFF", {kFffd, kFffd}},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.name;
  }
}

TEST(TextCodec, Utf16ToUtf8KeepsPairsAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf8_from_utf16(u"\u4F60\U0001F600!"), "\xE4\xBD\xA0\xF0\x9F\x98\x80!");
  EXPECT_EQ(utf8_from_utf16(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8_from_utf16(std::u16string{0xDE00}), "\xEF\xBF\xBD");
  // Every valid text comes back as it was.
  const std::string round = "名字 \xF0\x9F\x98\x80 OK";
  EXPECT_EQ(utf8_from_utf16(utf16_from_utf8(round)), round);
}

TEST(TextCodec, ACharacterOutsideTheBmpIsOneQuestionMarkOnItsWayToGbk) {
  // An emoji typed into a field: one character, two UTF-16 units, one '?'.
  EXPECT_EQ(gbk_repertoire_only(u"a\U0001F600b"), u"a?b");
  EXPECT_EQ(gbk_repertoire_only(u"\U0001F600\U0001F601"), u"??");
  EXPECT_EQ(gbk_repertoire_only(std::u16string{0xD83D, u'x', 0xDE00}), u"?x?");
  EXPECT_EQ(gbk_repertoire_only(u"名字"), u"名字");
  // A private-use character (what code page 936 makes of a user-defined
  // code) is not GBK's either; the characters around the range are.
  EXPECT_EQ(gbk_repertoire_only(u"\uE000\uE78D\uF8FF"), u"???");
  EXPECT_EQ(gbk_repertoire_only(u"\uD7FF\uF900"), u"\uD7FF\uF900");
}

struct GbkCase {
  const char* name;
  std::string gbk;
  std::vector<GbkCharacter> want;
};

TEST(TextCodec, GbkSplitsIntoSingleBytesPairsAndInvalidBytes) {
  const GbkCase cases[] = {
      {"ASCII and a pair", "A\xC4\xE3", {{0, 1, true}, {1, 2, true}}},
      {"a lead byte at the end", "A\xC4", {{0, 1, true}, {1, 1, false}}},
      {"a lead byte before 0x7F", "\x81\x7F", {{0, 1, false}, {1, 1, true}}},
      {"a lead byte before a space", "\x81 ", {{0, 1, false}, {1, 1, true}}},
      // A trail byte may be an ASCII letter: 0x81 0x41 is one character.
      {"a pair whose trail is a letter",
       "\x81"
       "A",
       {{0, 2, true}}},
      {"the lowest and highest pair", "\x81\x40\xFE\xFE", {{0, 2, true}, {2, 2, true}}},
      {"0x80 and 0xFF", "\x80\xFF", {{0, 1, false}, {1, 1, false}}},
  };
  for (const GbkCase& c : cases) {
    EXPECT_EQ(gbk_characters(c.gbk), c.want) << c.name;
  }
}

// The host's GBK (glibc's iconv, for the form data) refuses what it cannot
// write, naming where: a field's text is never written as "??".
TEST(TextCodec, TheHostRefusesACharacterOutsideGbkInsteadOfWritingQuestionMarks) {
  for (const char* text : {"a\xF0\x9F\x98\x80", "a\xED\x95\x9C"}) {
    const auto gbk = forms::utf8_to_gbk(text);
    ASSERT_FALSE(gbk) << text;
    EXPECT_NE(gbk.error().message.find("at byte 1"), std::string::npos) << gbk.error().message;
  }
  EXPECT_EQ(forms::utf8_to_gbk("a\xE4\xBD\xA0").value(), "a\xC4\xE3");
  // A lead byte at the end and an invalid trail come back as escapes.
  EXPECT_EQ(forms::gbk_to_utf8("A\xC4"), "A\\xC4");
}

}  // namespace
}  // namespace kv::runtime
