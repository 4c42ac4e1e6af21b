#include "conversion/file_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace korvane {
namespace {

// The length of the UTF-8 character that starts with `lead`, 0 for a byte
// that continues one.
std::size_t CharacterLength(unsigned char lead) {
  if ((lead & 0xC0) == 0x80) return 0;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string Repeated(const std::string& character, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += character;
  return text;
}

// The hidden name is ".<name>" and the marker with six letters, in the
// target's folder, and fits a 255-byte file name: <name> is cut as little
// as needed and never inside a UTF-8 character.
TEST(TemporaryNameFor, IsAHiddenNameBesideTheTargetCutAtACharacterBoundary) {
  const std::string marker = TemporaryNameMarker;
  const std::size_t suffixBytes = marker.size() + 6;
  const struct {
    const char* what;
    std::string folder;
    std::string name;
  } cases[] = {
      {"short name", "", "out.mdt"},
      {"in a folder", "dir/sub/", "変換後.mdt"},
      {"at the limit, ASCII", "", std::string(255, 'a')},
      {"at the limit, 2-byte characters", "d/", Repeated("é", 127)},
      {"at the limit, 3-byte characters", "", Repeated("変", 85)},
      {"at the limit, 4-byte characters", "", Repeated("\xF0\x9F\x98\x80", 63)},
      {"one byte too long for the room", "", std::string(235, 'b') + "変"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string temporary = TemporaryNameFor(c.folder + c.name);

    ASSERT_EQ(0u, temporary.compare(0, c.folder.size(), c.folder));
    const std::string hidden = temporary.substr(c.folder.size());
    ASSERT_LE(hidden.size(), 255u);
    ASSERT_GT(hidden.size(), 1 + suffixBytes);
    EXPECT_EQ('.', hidden.front());
    const std::string suffix = hidden.substr(hidden.size() - suffixBytes);
    EXPECT_EQ(marker, suffix.substr(0, marker.size()));
    for (char letter : suffix.substr(marker.size())) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(letter))) << suffix;
    }
    const std::string kept = hidden.substr(1, hidden.size() - 1 - suffixBytes);
    EXPECT_EQ(0u, c.name.compare(0, kept.size(), kept)) << "not the start of the name";
    if (kept.size() < c.name.size()) {
      const std::size_t next = CharacterLength(static_cast<unsigned char>(c.name[kept.size()]));
      EXPECT_NE(0u, next) << "cut inside a character";
      EXPECT_GT(hidden.size() + next, 255u) << "cut more than needed";
    }
  }
}

}  // namespace
}  // namespace korvane
