// How the output takes the place of the destination on Windows: complete or
// not at all, keeping the destination's attributes, and nothing lost while
// another program holds the destination open.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/platform_file.h"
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

// The wide API's "\\?\" form of an absolute UTF-8 path, for the test's own
// calls on paths longer than MAX_PATH.
std::wstring LongForm(const std::string& utf8) {
  std::wstring wide = Wide(utf8);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return L"\\\\?\\" + wide;
}

std::string ReadLong(const std::string& path) {
  const HANDLE file = ::CreateFileW(LongForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string contents;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
    contents.append(chunk, got);
  ::CloseHandle(file);
  return contents;
}

// A path of MAX_PATH characters or more goes to the API in the "\\?\" form,
// made absolute (that form takes neither relative parts nor forward
// slashes); shorter ones as they are. Wine has no such limit, so the
// conversions below would pass without the long form: this checks the form.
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
  EXPECT_FALSE(WideFileName("", &wide));
}

// Paths longer than MAX_PATH (260 characters) work: a new destination, its
// replacement, and the same file under two spellings.
TEST_F(WindowsReplacementTest, PathsLongerThanMaxPathWork) {
  std::string folder = folder_.path();
  std::vector<std::string> made;
  while (folder.size() < 300) {
    folder += "/" + std::string(60, 'd');
    ASSERT_TRUE(::CreateDirectoryW(LongForm(folder).c_str(), nullptr));
    made.push_back(folder);
  }
  const std::string destination = folder + "/長い名前.mdt";
  ASSERT_GT(destination.size(), 300u);

  EXPECT_EQ(ConvertOk, ConvertDataFile(source_, destination));
  EXPECT_EQ(ExpectedReleaseFile(3), ReadLong(destination));
  EXPECT_EQ(ConvertOk, ConvertDataFile(source_, destination)) << "replacing it";
  EXPECT_EQ(ExpectedReleaseFile(3), ReadLong(destination));
  EXPECT_EQ(SameFileName, ConvertDataFile(destination, folder + "/./長い名前.mdt"));

  EXPECT_TRUE(::DeleteFileW(LongForm(destination).c_str())) << "a stray file was left";
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    EXPECT_TRUE(::RemoveDirectoryW(LongForm(*it).c_str())) << "a stray file was left";
  }
}

}  // namespace
}  // namespace korvane
