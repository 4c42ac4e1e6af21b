#include "conversion/windows_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace korvane {
namespace {

// The code units of `text` in hexadecimal, for failure messages.
template <typename Char>
std::string Hex(const std::basic_string<Char>& text) {
  std::string hex;
  char unit[8];
  for (const Char c : text) {
    std::snprintf(unit, sizeof unit, sizeof(Char) == 1 ? "\\x%02X" : "\\u%04X",
                  static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c)));
    hex += unit;
  }
  return hex;
}

struct ValidText {
  const char* what;
  std::string utf8;
  std::wstring utf16;
};

// Text both forms agree on, each way and exactly.
const std::vector<ValidText> ValidTexts = {
    {"empty", "", L""},
    {"ASCII", "x.mdt", L"x.mdt"},
    {"two- and three-byte characters", "\xC3\x84\xE5\x87\xBA.mdt", L"\u00C4\u51FA.mdt"},
    {"a character beyond the first 65536 as a surrogate pair", "a\xF0\x9F\x98\x80z",
     L"a\xD83D\xDE00z"},
    {"the last character there is", "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
    {"a NUL inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
};

TEST(WindowsText, ValidTextConvertsBothWaysExactly) {
  for (const ValidText& text : ValidTexts) {
    SCOPED_TRACE(text.what);
    EXPECT_EQ(Hex(text.utf16), Hex(Widen(text.utf8)));
    EXPECT_EQ(Hex(text.utf8), Hex(Narrow(text.utf16)));
    std::wstring wide = L"left over";
    ASSERT_TRUE(WidenExactly(text.utf8, &wide));
    EXPECT_EQ(Hex(text.utf16), Hex(wide));
    std::string utf8 = "left over";
    ASSERT_TRUE(NarrowExactly(text.utf16, &utf8));
    EXPECT_EQ(Hex(text.utf8), Hex(utf8));
  }
}

struct InvalidUtf8 {
  const char* what;
  std::string bytes;
};

// Bytes that no UTF-8 encoder writes. An overlong "/" must never become a
// separator, nor an encoded surrogate half of a pair.
const std::vector<InvalidUtf8> InvalidUtf8Texts = {
    {"a byte UTF-8 never uses",
     "a\xFF"
     "b"},
    {"a continuation byte on its own",
     "a\x80"
     "b"},
    {"a sequence cut short at the end", "a\xE5\x87"},
    {"a sequence cut short by ASCII",
     "a\xE5"
     "b"},
    {"an overlong slash",
     "a\xC0\xAF"
     "b"},
    {"an encoded surrogate",
     "a\xED\xA0\x80"
     "b"},
    {"beyond the last character",
     "a\xF4\x90\x80\x80"
     "b"},
};

TEST(WindowsText, InvalidUtf8IsRefusedAsANameAndShownWithReplacementCharacters) {
  for (const InvalidUtf8& text : InvalidUtf8Texts) {
    SCOPED_TRACE(text.what);
    std::wstring wide = L"left over";
    EXPECT_FALSE(WidenExactly(text.bytes, &wide));
    EXPECT_EQ(L"left over", wide);
    EXPECT_FALSE(WideFileName(text.bytes, &wide));
    // For reading: what is valid stays, the rest shows as U+FFFD, and
    // nothing passes for a separator or a surrogate.
    const std::wstring shown = Widen(text.bytes);
    SCOPED_TRACE(Hex(shown));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(L'a', shown.front());
    EXPECT_NE(std::wstring::npos, shown.find(L'\uFFFD'));
    for (wchar_t c : shown) {
      EXPECT_TRUE(c == L'a' || c == L'b' || c == L'\uFFFD');
    }
  }
}

struct InvalidUtf16 {
  const char* what;
  std::wstring units;
  std::string shown;
};

// Unpaired surrogates: Windows allows them in names, UTF-8 has no form for them.
const std::vector<InvalidUtf16> InvalidUtf16Texts = {
    {"a high surrogate alone", L"a\xD800z", "a\xEF\xBF\xBDz"},
    {"a high surrogate at the end", L"a\xD83D", "a\xEF\xBF\xBD"},
    {"a low surrogate alone", L"a\xDE00z", "a\xEF\xBF\xBDz"},
    {"a pair the wrong way round", L"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(WindowsText, UnpairedSurrogatesAreRefusedAsANameAndShownAsReplacementCharacters) {
  for (const InvalidUtf16& text : InvalidUtf16Texts) {
    SCOPED_TRACE(text.what);
    std::string utf8 = "left over";
    EXPECT_FALSE(NarrowExactly(text.units, &utf8));
    EXPECT_EQ("left over", utf8);
    EXPECT_EQ(Hex(text.shown), Hex(Narrow(text.units)));
  }
}

// A path of MAX_PATH characters or more goes to the API in the "\\?\" form,
// made absolute (that form takes neither relative parts nor forward
// slashes); shorter ones as they are. Wine has no such limit, so
// conversions with long names would pass without the long form: this checks
// the form.
TEST(WideFileName, GivesLongPathsTheFormWithoutALengthLimit) {
  const std::string tail = "/" + std::string(300, 'd') + "/../x.mdt";
  std::wstring wide;
  ASSERT_TRUE(WideFileName("C:/short/x.mdt", &wide));
  EXPECT_EQ(L"C:/short/x.mdt", wide);
  ASSERT_TRUE(WideFileName("C:/long" + tail, &wide));
  EXPECT_EQ(L"\\\\?\\C:\\long\\x.mdt", wide);
  ASSERT_TRUE(WideFileName("//server/share" + tail, &wide));
  EXPECT_EQ(L"\\\\?\\UNC\\server\\share\\x.mdt", wide);
  ASSERT_TRUE(WideFileName("relative" + tail, &wide));
  EXPECT_EQ(0u, wide.rfind(L"\\\\?\\", 0));
  EXPECT_EQ(L"\\relative\\x.mdt", wide.substr(wide.size() - 15));
  const std::wstring already = L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\..\\x.mdt";
  ASSERT_TRUE(WideFileName(Narrow(already), &wide));
  EXPECT_EQ(already, wide) << "a name in the long form already is the system's to read as it is";
  EXPECT_FALSE(WideFileName("", &wide));
}

// The full path drops what Windows ignores at the end of a name, so that two
// spellings of one file compare equal.
TEST(FullPathOf, ResolvesDotsAndDropsTrailingDotsAndSpaces) {
  EXPECT_EQ(L"C:\\a\\x.mdt", FullPathOf(L"C:/a/b/../x.mdt. ."));
  EXPECT_EQ(L"C:\\a\\x.mdt", FullPathOf(L"C:\\a\\.\\x.mdt"));
  const std::wstring relative = FullPathOf(L"x.mdt");
  ASSERT_GT(relative.size(), 6u);
  EXPECT_EQ(L"\\x.mdt", relative.substr(relative.size() - 6));
  EXPECT_EQ(L':', relative[1]) << "made absolute from the current drive";
}

// The same for UTF-8 names, long ones included, which keep the long form.
TEST(FullWideFileName, GivesSpellingsOfOnePlaceOneText) {
  std::wstring full;
  ASSERT_TRUE(FullWideFileName("C:/a/b/../\xE5\x87\xBA.mdt. .", &full));
  EXPECT_EQ(L"C:\\a\\\u51FA.mdt", full);
  const std::string folder = "C:/" + std::string(300, 'd');
  ASSERT_TRUE(FullWideFileName(folder + "/./x.mdt.", &full));
  EXPECT_EQ(L"\\\\?\\" + Widen(folder).replace(2, 1, L"\\") + L"\\x.mdt", full);
  full = L"left over";
  EXPECT_FALSE(FullWideFileName("a\xFF.mdt", &full));
  EXPECT_FALSE(FullWideFileName("", &full));
  EXPECT_EQ(L"left over", full);
}

}  // namespace
}  // namespace korvane
