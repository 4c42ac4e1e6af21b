// What the desktop hands the window (a file argument, a dropped file), how a
// name box shows a file name and leads back to its bytes, where the first
// browse starts and which box a drop lands in.
#include "window/handed_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "window/form_definition.h"
#include "window/shown_name.h"

namespace korvane::window {
namespace {

using test::CurrentTempFolder;
using test::TempFolder;
using test::WriteFile;

// A Shift-JIS file name ("あいう.mdt") as unpacked from a Windows archive:
// not valid UTF-8.
const std::string ShiftJisName = "\x82\xA0\x82\xA2\x82\xA4.mdt";

// The file name and the text that a name box shows for it.
struct ShownCase {
  const char* what;
  std::string name;
  std::string shown;
};

const ShownCase ShownCases[] = {
    {"plain ASCII", "/home/u/data.mdt", "/home/u/data.mdt"},
    {"Japanese in UTF-8", "/データ/変換.mdt", "/データ/変換.mdt"},
    {"a four-byte character", "\xF0\x9F\x98\x80.mdt", "\xF0\x9F\x98\x80.mdt"},
    {"Shift-JIS", ShiftJisName, "\\x82\\xA0\\x82\\xA2\\x82\\xA4.mdt"},
    {"the escape character itself", "a\\b.mdt", "a\\\\b.mdt"},
    {"text that looks like an escape", "\\x41.mdt", "\\\\x41.mdt"},
    {"control characters", "a\tb\nc\x7F", "a\\x09b\\x0Ac\\x7F"},
    {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
    {"an encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"a character cut short at the end", "a\xE3\x81", "a\\xE3\\x81"},
    {"a character cut short by ASCII", "\xE3\x81z", "\\xE3\\x81z"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"a stray continuation byte", "\x80", "\\x80"},
};

TEST(ShownName, ShowsUndecodableBytesVisiblyAndLeadsBackToThem) {
  for (const ShownCase& c : ShownCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.shown, ShownName(c.name));
    EXPECT_EQ(c.name, ShownNameToFileName(c.shown));
  }
}

// Every byte alone and many random names come back exactly.
TEST(ShownName, EveryNameComesBackExactly) {
  std::vector<std::string> names;
  for (int byte = 1; byte < 256; ++byte) names.emplace_back(1, static_cast<char>(byte));
  std::mt19937 random(26);
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<int> length(1, 24);
  for (int i = 0; i < 2000; ++i) {
    std::string name(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : name) c = static_cast<char>(byte(random));
    names.push_back(name);
  }
  for (const std::string& name : names) {
    const std::string shown = ShownName(name);
    ASSERT_EQ(name, ShownNameToFileName(shown)) << shown;
    ASSERT_TRUE(
        std::none_of(shown.begin(), shown.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        << "a control character shows unescaped in " << shown;
  }
}

// What a person types that no name was shown as stands for itself, except
// for the escapes; no text stands for a NUL byte, which would cut the name.
TEST(ShownName, TypedTextWithoutEscapesStandsForItself) {
  const std::pair<const char*, std::string> cases[] = {
      {"a\\b", "a\\b"},   {"end\\", "end\\"},   {"\\x4", "\\x4"},  {"\\xZZ", "\\xZZ"},
      {"\\x00", "\\x00"}, {"\\x41\\x62", "Ab"}, {"\\xa0", "\xA0"}, {"\\\\\\x82", "\\\x82"},
  };
  for (const auto& [typed, name] : cases) {
    EXPECT_EQ(name, ShownNameToFileName(typed)) << typed;
  }
}

TEST(FileUrl, NamesTheLocalPathPercentDecodedByteByByte) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
#ifdef _WIN32
      {"file:///C:/data/a%20b.mdt", "C:\\data\\a b.mdt"},
      {"file:///c|/data/a.mdt", "c:\\data\\a.mdt"},
      {"file://server/share/a.mdt", "\\\\server\\share\\a.mdt"},
      {"file://localhost/C:/a.mdt", "C:\\a.mdt"},
      {"FILE:///C:/%E3%83%87.mdt", "C:\\\xE3\x83\x87.mdt"},
#else
      {"file:///home/u/a%20b.mdt", "/home/u/a b.mdt"},
      {"file://localhost/home/u/a.mdt", "/home/u/a.mdt"},
      {"file://LocalHost/a.mdt", "/a.mdt"},
      {"file:/home/u/a.mdt", "/home/u/a.mdt"},
      {"FILE:///%82%A0%82%A2%82%A4.mdt", "/" + ShiftJisName},
      {"file:///a%2fb", "/a/b"},
      {"file://otherhost/home/u/a.mdt", std::nullopt},
#endif
      {"file:///a.mdt?query#fragment", LocalPathOfFileUrl("file:///a.mdt")},
      {"file:///a%2", std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file:relative.mdt", std::nullopt},
      {"https://example.invalid/a.mdt", std::nullopt},
      {"/home/u/a.mdt", std::nullopt},
  };
  for (const auto& [url, path] : cases) {
    EXPECT_EQ(path, LocalPathOfFileUrl(url)) << url;
  }
}

TEST(UriList, TakesOneUriALineWithoutComments) {
  EXPECT_EQ((std::vector<std::string>{"file:///a", "file:///b", "https://c"}),
            UriListEntries("# a comment\r\nfile:///a\r\nfile:///b\nhttps://c\r\n\r\n"));
  EXPECT_TRUE(CarriesFiles("https://c\r\nfile:///a\r\n"));
  EXPECT_TRUE(CarriesFiles("FILE:///a"));
  EXPECT_FALSE(CarriesFiles("https://c\r\n# file:///a\r\n"));
  EXPECT_FALSE(CarriesFiles(""));
}

// A file argument fills the boxes only when it names an existing regular
// file; anything else leaves them empty and is said on standard error.
class FileFromArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(folder_ / "in.mdt", "beta");
    WriteFile(folder_ / "other.mdt", "beta");
    std::filesystem::create_directory(folder_ / "sub");
  }

  // The absolute name of `name` in the folder, as the system writes it.
  std::string Absolute(const std::string& name) const {
    std::string path = folder_ / name;
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
  }

  CurrentTempFolder folder_;
};

TEST_F(FileFromArgumentsTest, TakesTheFirstArgumentMadeAbsolute) {
  const std::string absolute = Absolute("in.mdt");
  std::string url = "file://" + absolute;
#ifdef _WIN32
  std::replace(url.begin(), url.end(), '\\', '/');
  url = "file:///" + url.substr(7);
#endif
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"in.mdt"}, absolute},        {{"./in.mdt"}, absolute},
#ifdef _WIN32
      {{"sub/../in.mdt"}, absolute},
#else
      // ".." stays: through a linked folder it would lead elsewhere.
      {{"sub/../in.mdt"}, Absolute("sub/../in.mdt")},
#endif
      {{absolute}, absolute},        {{url}, absolute},        {{"in.mdt", "other.mdt"}, absolute},
  };
  for (const auto& [arguments, path] : cases) {
    SCOPED_TRACE(arguments.front());
    const HandedFile handed = FileFromArguments(arguments);
    EXPECT_EQ(path, handed.path);
    EXPECT_EQ("", handed.complaint);
  }
}

TEST_F(FileFromArgumentsTest, NamesWhatIsNoExistingFileOnStandardError) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"missing.mdt"}, "\"missing.mdt\" is not an existing file"},
      {{"missing.mdt", "in.mdt"}, "\"missing.mdt\" is not an existing file"},
      {{"sub"}, "\"sub\" is not an existing file"},
      {{""}, "\"\" is not an existing file"},
      {{"https://example.invalid/a.mdt"}, "\"https://example.invalid/a.mdt\" is not a local file"},
      {{"file:///a%zz"}, "\"file:///a%zz\" is not a local file"},
  };
  for (const auto& [arguments, complaint] : cases) {
    SCOPED_TRACE(arguments.front());
    const HandedFile handed = FileFromArguments(arguments);
    EXPECT_EQ("", handed.path);
    EXPECT_EQ("korvane-converter: " + complaint + "; the name boxes stay empty\n",
              handed.complaint);
  }
  const HandedFile none = FileFromArguments({});
  EXPECT_EQ("", none.path);
  EXPECT_EQ("", none.complaint) << "no argument, nothing to say";
}

TEST_F(FileFromArgumentsTest, ADropHandsOverOnlyOneRegularFile) {
  const std::string file = Absolute("in.mdt");
  using Paths = std::vector<std::optional<std::string>>;
  const std::pair<Paths, std::optional<std::string>> cases[] = {
      {{file}, file},
      {{file, Absolute("other.mdt")}, std::nullopt},
      {{Absolute("sub")}, std::nullopt},
      {{Absolute("missing.mdt")}, std::nullopt},
      {{std::nullopt}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [paths, dropped] : cases) {
    EXPECT_EQ(dropped, OneDroppedFile(paths)) << (paths.empty() ? "nothing" : *paths.front());
  }
#ifndef _WIN32
  WriteFile(folder_ / ShiftJisName, "beta");
  EXPECT_EQ(folder_ / ShiftJisName, OneDroppedFile(DroppedPaths("file://" + folder_.path() +
                                                                "/%82%A0%82%A2%82%A4.mdt\r\n")));
#endif
}

#ifndef _WIN32
// The first browse offers the program's folder unless it is where installed
// programs live, whatever the user may write there.
TEST(InstalledProgramsFolder, IsTheInstallFolderOrASystemOne) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "bin");
  std::filesystem::create_directory_symlink("/usr/bin", folder / "link-to-usr-bin");
  std::filesystem::create_directory_symlink(folder / "bin", folder / "link-to-install");
  const std::string installed = folder / "bin";
  const std::pair<std::string, bool> cases[] = {
      {"/usr/bin", true},
      {"/bin", true},
      {"/usr/local/bin", true},
      {"/usr/games", true},
      {"/opt/korvane/bin", true},
      {installed, true},
      {folder / "link-to-install", true},
      {folder / "link-to-usr-bin", true},
      {"/opt/bin", false},
      {"/opt/a/b/bin", false},
      {"/usr/bin/sub", false},
      {folder.path(), false},
      {"/home/u/korvane", false},
  };
  for (const auto& [candidate, isInstalled] : cases) {
    EXPECT_EQ(isInstalled, IsInstalledProgramsFolder(candidate, installed)) << candidate;
  }
}
#endif

TEST(NameBoxAt, FindsTheBoxUnderAPointOfTheClientArea) {
  const std::pair<std::pair<int, int>, const FormControl*> cases[] = {
      {{16, 32}, &Control(ControlId::Edit1)},
      {{288, 51}, &Control(ControlId::Edit1)},
      {{150, 90}, &Control(ControlId::Edit2)},
      {{289, 40}, nullptr},  // just right of Edit1
      {{150, 52}, nullptr},  // just below Edit1
      {{20, 20}, nullptr},   // Label1
      {{340, 90}, nullptr},  // Button2
      {{5, 150}, nullptr},   // the panel
  };
  for (const auto& [point, box] : cases) {
    EXPECT_EQ(box, NameBoxAt(point.first, point.second)) << point.first << "," << point.second;
  }
}

}  // namespace
}  // namespace korvane::window
