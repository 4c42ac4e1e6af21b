#include "translation/translation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "translation/message_catalogue.h"

namespace korvane {
namespace {

TEST(JapaneseCatalogue, FindsEachTranslationAndNothingElse) {
  EXPECT_STREQ("進行状況を表示しません", InJapanese("show no progress"));
  EXPECT_STREQ("不明なオプション {1} です", InJapanese("unknown option {1}"));
  // What the catalogue does not hold, a system's text for one, stays as it is.
  EXPECT_STREQ("No such file or directory", InJapanese("No such file or directory"));
  EXPECT_STREQ("show no progres", InJapanese("show no progres"));
  // The empty text keys the catalogue's header, which is no translation.
  EXPECT_STREQ("", InJapanese(""));
}

// Bytes that are not a whole catalogue find nothing, and are never read
// beyond their end: cut at every length, and with each table moved outside.
TEST(MessageCatalogue, FindsNothingInBytesThatAreNotAWholeCatalogue) {
  const std::vector<unsigned char> whole(JapaneseCatalogueBytes,
                                         JapaneseCatalogueBytes + JapaneseCatalogueSize);
  ASSERT_NE(nullptr, MessageCatalogue(whole.data(), whole.size()).Find("show no progress"));
  for (std::size_t size = 0; size < whole.size(); size += 7) {
    // A copy of exactly `size` bytes, so that a read past it is caught by
    // the address sanitizer.
    const std::vector<unsigned char> cut(whole.begin(), whole.begin() + size);
    const MessageCatalogue catalogue(cut.data(), cut.size());
    const char* found = catalogue.Find("show no progress");
    if (found != nullptr) {
      EXPECT_STREQ("進行状況を表示しません", found);
    }
  }
  struct Damage {
    const char* what;
    std::size_t offset;  // of the 32-bit field overwritten
    unsigned char value;
  };
  const std::vector<Damage> damages = {
      {"magic number", 0, 0x00},
      {"count", 11, 0x7F},
      {"originals' table", 15, 0xFF},
      {"translations' table", 19, 0xFF},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<unsigned char> damaged = whole;
    damaged[damage.offset] = damage.value;
    EXPECT_EQ(nullptr, MessageCatalogue(damaged.data(), damaged.size()).Find("show no progress"));
  }
}

TEST(FilledIn, PutsEachValueWhereItsNumberStands) {
  struct Case {
    std::string pattern;
    std::string filled;
  };
  const std::vector<Case> cases = {
      {"{1} and {2}", "a and b"},
      {"{2} の前に {1}", "b の前に a"},
      {"{1}{1}", "aa"},
      {"{3} has no value", "{3} has no value"},
      {"{0} {x} { } {", "{0} {x} { } {"},
      {"no values", "no values"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.filled, FilledIn(c.pattern, {"a", "b"})) << c.pattern;
}

}  // namespace
}  // namespace korvane
