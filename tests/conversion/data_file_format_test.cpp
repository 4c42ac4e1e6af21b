#include "conversion/data_file_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_files.h"

namespace korvane {
namespace {

std::string HeaderBytes() {
  return std::string(reinterpret_cast<char*>(ReleaseHeader), HeaderSize);
}

TEST(BuildHeaderTemplate, WritesSignatureAndNoneFieldsOverAnyEarlierContents) {
  std::memset(ReleaseHeader, 0xAB, HeaderSize);  // what an earlier use may have left

  BuildHeaderTemplate();

  // The template is the header of a file with no records.
  EXPECT_EQ(HeaderBytes(), test::ExpectedReleaseHeader(0));
}

TEST(LittleEndian32, ReadsAndWritesTheLowByteFirstWhateverTheHost) {
  struct Case {
    std::int32_t value;
    unsigned char bytes[4];
  };
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},          {3, {0x03, 0x00, 0x00, 0x00}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}}, {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0x00, 0x00, 0x00, 0x80}},  {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char written[4] = {};
    StoreLittleEndian32(c.value, written);
    EXPECT_EQ(0, std::memcmp(written, c.bytes, 4));
    EXPECT_EQ(c.value, LoadLittleEndian32(c.bytes));
  }
}

}  // namespace
}  // namespace korvane
