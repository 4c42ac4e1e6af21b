/*
 * Checks WindowsNameRefusal against one table of names, each paired with the Refusal it must give:
 * stream names, drive-relative names, trailing dots or spaces, and device names. Ordinary names
 * that sit close to those kinds, and folder names, must give Refusal::None. The test only passes
 * strings in and creates no files.
 */
#include "conversion/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Each kind of name that Windows takes otherwise than Explorer, however it
// is spelt and wherever it stands, and the names beside them that are
// ordinary ones.
TEST(WindowsNameRefusal, FindsNamesWindowsTakesOtherwiseThanExplorer) {
  const struct {
    // A narrow string, so the non-ASCII entries reach WindowsNameRefusal as the bytes written
    // here.
    std::string name;
    // The one result expected for the name, with Refusal::None for any name that is to be let
    // through.
    Refusal refusal;
  } cases[] = {
      {"x.mdt:s", Refusal::StreamName},
      {"x.mdt::$DATA", Refusal::StreamName},
      {"dir\\x.mdt:s:$DATA", Refusal::StreamName},
      {"C:\\dir\\x.mdt:s", Refusal::StreamName},
      {"\\\\?\\C:\\x.mdt:s", Refusal::StreamName},
      {"dir:s\\x.mdt", Refusal::StreamName},
      {"C:x.mdt", Refusal::DriveRelativeName},
      {"c:dir\\x.mdt", Refusal::DriveRelativeName},
      {"C:", Refusal::DriveRelativeName},
      {"x.mdt.", Refusal::TrailingDotOrSpace},
      {"x.mdt ", Refusal::TrailingDotOrSpace},
      {"dir/x.mdt. .", Refusal::TrailingDotOrSpace},
      {"\\\\?\\C:\\dir\\x.mdt.", Refusal::TrailingDotOrSpace},
      {"...", Refusal::TrailingDotOrSpace},
      {"NUL", Refusal::DeviceName},
      {"nul.mdt", Refusal::DeviceName},
      {"dir\\CON", Refusal::DeviceName},
      {"C:\\dir\\Aux.tar.gz", Refusal::DeviceName},
      {"prn .mdt", Refusal::DeviceName},
      {"COM1", Refusal::DeviceName},
      {"com9.mdt", Refusal::DeviceName},
      {"LPT0.mdt", Refusal::DeviceName},
      {"COM\xC2\xB9.mdt", Refusal::DeviceName},
      {"lpt\xC2\xB3", Refusal::DeviceName},
      {"CONIN$", Refusal::DeviceName},
      {"conout$.mdt", Refusal::DeviceName},
      {"\\\\.\\COM1", Refusal::DeviceName},
      // Ordinary names, some close to those above.
      {"x.mdt", Refusal::None},
      {"C:\\dir\\x.mdt", Refusal::None},
      {"c:/x.mdt", Refusal::None},
      {"\\\\server\\share\\x.mdt", Refusal::None},
      {"\\\\?\\C:\\x.mdt", Refusal::None},
      {"\\\\?\\UNC\\server\\share\\x.mdt", Refusal::None},
      {".x.mdt", Refusal::None},
      {" x.mdt", Refusal::None},
      {"nul.mdt\\x.mdt", Refusal::None},
      {"x./y.mdt", Refusal::None},
      {"console.mdt", Refusal::None},
      {"nully", Refusal::None},
      {"COM10", Refusal::None},
      {"COM", Refusal::None},
      {"LPT\xC2\xB4", Refusal::None},
      {"変換後.mdt", Refusal::None},
      // Folders, left to the caller.
      {"dir\\", Refusal::None},
      {"dir\\.", Refusal::None},
      {"..", Refusal::None},
  };
  // EXPECT_EQ does not stop the loop, so every row is checked even after a mismatch; the name goes
  // into the message to show which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(c.refusal, WindowsNameRefusal(c.name)) << c.name;
  }
}

}  // namespace
}  // namespace korvane
