// SPDX-License-Identifier: MIT
// The Windows build's text conversion: every name that the command line
// can give comes back unchanged, whatever its characters.
#include "common/utf16.hpp"

#include <gtest/gtest.h>

namespace tessik::test {
namespace {

TEST(Utf16, NamesRoundTrip) {
  struct name_case {
    const char* what;
    std::wstring wide;
    std::string utf8;
  };
  const name_case cases[] = {
      {"ASCII", L"in.mp3", "in.mp3"},
      {"accented", L"caf\u00e9.mp3", "caf\xc3\xa9.mp3"},
      {"Japanese", L"\u97f3\u697d", "\xe9\x9f\xb3\xe6\xa5\xbd"},
      {"outside the first plane, two units", L"\xd83c\xdfb5", "\xf0\x9f\x8e\xb5"},
      {"a lone high surrogate", std::wstring{L'a', wchar_t(0xD800), L'b'},
       "a\xed\xa0\x80"
       "b"},
      {"a lone low surrogate at the end", std::wstring{L'a', wchar_t(0xDFFF)}, "a\xed\xbf\xbf"},
      {"a low surrogate before a high one", std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xed\xb0\x80\xed\xa0\x80"},
      {"the highest code point", L"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_utf8(c.wide), c.utf8);
    EXPECT_TRUE(to_utf16(c.utf8) == c.wide);
    EXPECT_TRUE(is_utf8(c.utf8));
  }
  EXPECT_TRUE(is_utf8("\xef\xbf\xbd"));  // U+FFFD itself
}

// Text for people: a lone surrogate is U+FFFD, a pair its one character.
TEST(Utf16, ValidUtf8ReplacesLoneSurrogatesOnly) {
  const std::pair<std::wstring, std::string> cases[] = {
      {std::wstring{L'a', wchar_t(0xD800), L'b'},
       "a\xef\xbf\xbd"
       "b"},
      {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xef\xbf\xbd\xef\xbf\xbd"},
      {std::wstring{L'a', wchar_t(0xDFFF)}, "a\xef\xbf\xbd"},
      {L"\xd83c\xdfb5 \u03bc\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae",
       "\xf0\x9f\x8e\xb5 \xce\xbc\xce\xbf\xcf\x85\xcf\x83\xce\xb9\xce\xba\xce\xae"},
  };
  for (const auto& [wide, utf8] : cases) EXPECT_EQ(to_valid_utf8(wide), utf8);
}

TEST(Utf16, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"a\x80"
       "b",
       L"a\xfffd"
       L"b"},
      {"\xc0\xaf", L"\xfffd\xfffd"},                      // an overlong slash
      {"\xe9\x9f", L"\xfffd\xfffd"},                      // cut short
      {"\xf4\x90\x80\x80", L"\xfffd\xfffd\xfffd\xfffd"},  // past U+10FFFF
      {"\xff", L"\xfffd"},
  };
  for (const auto& [utf8, wide] : cases) {
    EXPECT_TRUE(to_utf16(utf8) == wide) << utf8;
    EXPECT_FALSE(is_utf8(utf8)) << utf8;
  }
}

}  // namespace
}  // namespace tessik::test
