// Checks that what a box would show of an error is in one language: the
// Chinese text is there, holds Chinese, and has no English word in it.
// Numbers, hexadecimal and upper-case acronyms (DLL, PNG, IEND) may stand in
// it; a word with a lower-case letter only when the case names it (a
// section's or a library's name from the test's data).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kv::test {

inline ::testing::AssertionResult is_one_language(
    const Error& e, std::initializer_list<std::string_view> names = {}) {
  const std::string& zh = e.message_zh;
  if (zh.empty()) return ::testing::AssertionFailure() << "no Chinese text for: " << e.message;
  // Every character of the CJK blocks this code uses is three bytes of UTF-8
  // starting with 0xE3..0xE9 (or 0xEF for the full-width punctuation).
  bool has_chinese = false;
  for (unsigned char c : zh) has_chinese |= c >= 0xE3 && c <= 0xE9;
  if (!has_chinese) return ::testing::AssertionFailure() << "no Chinese in: " << zh;
  auto word_char = [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-';
  };
  for (std::size_t i = 0; i < zh.size();) {
    if (!word_char(static_cast<unsigned char>(zh[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < zh.size() && word_char(static_cast<unsigned char>(zh[end]))) ++end;
    std::string_view word(zh.data() + i, end - i);
    i = end;
    while (!word.empty() && (word.back() == '.' || word.back() == '-')) word.remove_suffix(1);
    bool lower = false;
    for (unsigned char c : word) lower |= std::islower(c) != 0;
    const bool number = !word.empty() && std::isdigit(static_cast<unsigned char>(word[0]));
    if (!lower || number) continue;
    bool named = false;
    for (std::string_view n : names) named |= n == word;
    if (!named) {
      return ::testing::AssertionFailure() << "the English word \"" << word << "\" in: " << zh
                                           << "  (English: " << e.message << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kv::test
