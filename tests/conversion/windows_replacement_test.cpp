// How the output takes the place of the destination on Windows: complete or
// not at all, keeping the destination's attributes, and nothing lost while
// another program holds the destination open.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::Snapshot;
using test::TempFolder;
using test::WriteFile;

std::wstring Wide(const std::string& utf8) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

class WindowsReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildHeaderTemplate();
    WriteFile(source_, BetaFile(3, 3));
    WriteFile(destination_, "previous release file");
  }

  TempFolder folder_;
  const std::string source_ = folder_ / "入力.mdt";
  const std::string destination_ = folder_ / "出力.mdt";
};

TEST_F(WindowsReplacementTest, DestinationHeldOpenByAnotherProgramIsKeptWhole) {
  // Open as another program would: sharing reading only, so that the file can
  // be neither replaced nor deleted while it is held.
  const HANDLE held = ::CreateFileW(Wide(destination_).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  const auto before = Snapshot(folder_.path());

  EXPECT_EQ(WriteFailed, ConvertDataFile(source_, destination_));

  ::CloseHandle(held);
  EXPECT_EQ(before, Snapshot(folder_.path()));
  EXPECT_EQ(ConvertOk, ConvertDataFile(source_, destination_)) << "once it is released";
  EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(destination_));
}

TEST_F(WindowsReplacementTest, ReadOnlyDestinationIsNotReplaced) {
  const std::wstring name = Wide(destination_);
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto before = Snapshot(folder_.path());

  EXPECT_EQ(WriteFailed, ConvertDataFile(source_, destination_));

  EXPECT_EQ(before, Snapshot(folder_.path()));
  ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsReplacementTest, ReplacedFileKeepsItsAttributesAndNewFilesGetPlainOnes) {
  const std::wstring name = Wide(destination_);
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN));

  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, destination_));
  EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(destination_));
  EXPECT_TRUE(::GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_HIDDEN);

  const std::string fresh = folder_ / "新規.mdt";
  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, fresh));
  EXPECT_FALSE(::GetFileAttributesW(Wide(fresh).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(3u, Snapshot(folder_.path()).size()) << "a stray file was left";
}

TEST_F(WindowsReplacementTest, BackslashesAndDriveLettersNameTheSameFiles) {
  std::string windowsStyle = destination_;
  for (char& c : windowsStyle) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(SameFileName, ConvertDataFile(destination_, windowsStyle));
  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, windowsStyle));
  EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(destination_));
}

}  // namespace
}  // namespace korvane
