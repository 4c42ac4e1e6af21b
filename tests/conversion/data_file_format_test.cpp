/*
 * Checks the release-file header template, 32-bit little-endian encoding and file classification.
 * The header tests read the shared ReleaseHeader buffer. The classification test builds whole
 * files with the test helpers and hands ClassifyDataFile only their head and their total length.
 */
#include "conversion/data_file_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/test_files.h"

namespace korvane {
namespace {

std::string HeaderBytes() {
  // Copies exactly HeaderSize bytes of the shared buffer, so embedded zero bytes are kept and
  // compared.
  return std::string(reinterpret_cast<char*>(ReleaseHeader), HeaderSize);
}

TEST(BuildHeaderTemplate, WritesSignatureAndNoneFieldsOverAnyEarlierContents) {
  // Filling with 0xAB means the comparison passes only if BuildHeaderTemplate writes every byte
  // itself.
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
  // The signed extremes pin down sign handling: -1 is four 0xFF bytes, and INT32_MIN sets only the
  // top bit of the last byte.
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

// Whole files, each classified from its first ClassifiedBytes bytes and its
// length, as a caller that reads the head of a file would.
TEST(ClassifyDataFile, TellsBetaReleaseDamagedAndUnknownFiles) {
  const std::string release = test::ExpectedReleaseFile(2);
  std::string damagedCount = release;
  // The count now says 3 while the body still holds two records, so the header and the length
  // disagree.
  damagedCount[HeaderCountOffset] = 3;
  struct Case {
    const char* what;
    std::string file;
    DataFileKind kind;
  };
  // A full signature with a wrong length or count gives DamagedRelease, while a 15-byte prefix of
  // it gives Unknown. A beta file whose count exceeds its records is also Unknown.
  const Case cases[] = {
      {"beta", test::BetaFile(2, 2), DataFileKind::Beta},
      {"beta without records", test::BetaFile(0, 0), DataFileKind::Beta},
      {"release", release, DataFileKind::Release},
      {"release without records", test::ExpectedReleaseFile(0), DataFileKind::Release},
      {"release one byte short", release.substr(0, release.size() - 1),
       DataFileKind::DamagedRelease},
      {"release one byte long", release + "x", DataFileKind::DamagedRelease},
      {"release counting another number", damagedCount, DataFileKind::DamagedRelease},
      {"signature and no whole header", release.substr(0, 100), DataFileKind::DamagedRelease},
      {"signature only", std::string(HeaderSignature), DataFileKind::DamagedRelease},
      {"signature cut short", std::string(HeaderSignature, 15), DataFileKind::Unknown},
      {"beta with a count too high", test::BetaFile(3, 2), DataFileKind::Unknown},
      {"negative count", test::BetaFile(-1, 0), DataFileKind::Unknown},
      {"empty", "", DataFileKind::Unknown},
      {"3 bytes", "abc", DataFileKind::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file shorter than ClassifiedBytes passes its whole length, e.g. 3 for "abc".
    const std::size_t headLength = std::min(c.file.size(), ClassifiedBytes);
    EXPECT_EQ(c.kind, ClassifyDataFile(reinterpret_cast<const unsigned char*>(c.file.data()),
                                       headLength, static_cast<std::int64_t>(c.file.size())));
  }
}

}  // namespace
}  // namespace korvane
