// How the output takes the place of the destination on Windows: complete or
// not at all, keeping the destination's attributes, and nothing lost while
// another program holds the destination open.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: these build on its types.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/destination_invariants.h"
#include "conversion/replacement_file.h"
#include "conversion/windows_file_calls.h"
#include "conversion/windows_handle.h"
#include "conversion/windows_text.h"
#include "support/test_files.h"
#include "support/windows_process.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::ExpectedReleaseFile;
using test::HoldsOneOf;
using test::HoldsOnly;
using test::ReadFile;
using test::Snapshot;
using test::TempFolder;
using test::WriteFile;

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

// Converted in place, the file is read with no other program able to write
// it and never opened for writing: the new file takes its name through the
// replacement's own rename, the old one is kept as its backup, and a file
// already converted is left as it is.
TEST_F(WindowsReplacementTest, FileConvertedInPlaceKeepsItsOldContentsAsABackup) {
  const std::string backup = source_ + ".bak";
  WriteFile(backup, "an earlier backup");
  ReplacementFile replacement;
  replacement.KeepBackup(".bak");

  const ConvertOutcome outcome =
      ConvertInPlaceIntoReplacement(source_, {}, &replacement, CommitOnItsOwn);

  EXPECT_EQ(ConvertOk, outcome.result) << FailureCauseText(outcome.cause, nullptr);
  EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(source_));
  EXPECT_EQ(BetaFile(3, 3), ReadFile(backup));
  const auto converted = Snapshot(folder_.path());
  EXPECT_TRUE(IsAlreadyConverted(ConvertInPlaceWithCause(source_, {})));
  EXPECT_EQ(converted, Snapshot(folder_.path()));
}

// A suffix that Windows would take otherwise (a stream part, a trailing dot
// it drops, which would name the file itself) makes no backup: the file is
// left as it was.
TEST_F(WindowsReplacementTest, BackupSuffixWindowsTakesOtherwiseIsRefused) {
  for (const char* suffix : {":s", ".", " "}) {
    SCOPED_TRACE(std::string("[") + suffix + "]");
    ReplacementFile replacement;
    replacement.KeepBackup(suffix);

    const ConvertOutcome outcome =
        ConvertInPlaceIntoReplacement(source_, {}, &replacement, CommitOnItsOwn);

    EXPECT_EQ(WriteFailed, outcome.result);
    EXPECT_EQ(FailedStep::Backup, outcome.cause.step);
    EXPECT_EQ(BetaFile(3, 3), ReadFile(source_));
    EXPECT_TRUE(HoldsOnly(folder_.path(), {"入力.mdt", "出力.mdt"}));
  }
}

TEST_F(WindowsReplacementTest, DestinationHeldOpenByAnotherProgramIsKeptWhole) {
  // Open as another program would: sharing reading only, so that the file can
  // be neither replaced nor deleted while it is held.
  ScopedHandle held(::CreateFileW(Widen(destination_).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid());
  const auto before = Snapshot(folder_.path());

  EXPECT_EQ(WriteFailed, ConvertDataFile(source_, destination_));

  held.reset();
  EXPECT_EQ(before, Snapshot(folder_.path()));
  EXPECT_EQ(ConvertOk, ConvertDataFile(source_, destination_)) << "once it is released";
  EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(destination_));
}

// Deleted, renamed or written anew by another program while the
// conversion copies: an old destination ends up as the complete output, and
// whatever the other program made is left alone, also a file that appears
// where there was none at the start.
TEST_F(WindowsReplacementTest, DestinationChangedWhileTheConversionCopies) {
  struct Change {
    const char* what;
    bool existedAtStart;
    void (*make)(const std::string& destination, const std::string& aside);
    ConvertResult result;
    Bytes destinationAfter;  // "" for the output
  };
  const Change changes[] = {
      {"deleted", true,
       [](const std::string& destination, const std::string&) {
         ASSERT_TRUE(::DeleteFileW(Widen(destination).c_str()));
       },
       ConvertOk, ""},
      {"renamed away", true,
       [](const std::string& destination, const std::string& aside) {
         ASSERT_TRUE(::MoveFileW(Widen(destination).c_str(), Widen(aside).c_str()));
       },
       ConvertOk, ""},
      {"deleted and written anew", true,
       [](const std::string& destination, const std::string&) {
         ASSERT_TRUE(::DeleteFileW(Widen(destination).c_str()));
         WriteFile(destination, "written by another program");
       },
       ConvertOk, ""},
      {"written where there was none", false,
       [](const std::string& destination, const std::string&) {
         WriteFile(destination, "written by another program");
       },
       WriteFailed, "written by another program"},
  };
  const std::string aside = folder_ / "aside.mdt";
  for (const Change& change : changes) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(change.what) + ", round " + std::to_string(round + 1));
      ::DeleteFileW(Widen(destination_).c_str());
      if (change.existedAtStart) WriteFile(destination_, "previous release file");
      bool changed = false;
      // The first report comes once the temporary file is open, before
      // anything is copied into it.
      const auto changeOnce = [&](std::int64_t, std::int64_t, ConversionPhase) {
        if (!changed) change.make(destination_, aside);
        changed = true;
        return true;
      };

      EXPECT_EQ(change.result, ConvertDataFile(source_, destination_, changeOnce));

      EXPECT_TRUE(changed);
      const Bytes after = change.destinationAfter;
      EXPECT_TRUE(HoldsOneOf(destination_, {after.empty() ? ExpectedReleaseFile(3) : after}));
      if (test::Exists(aside)) {
        EXPECT_EQ("previous release file", ReadFile(aside)) << "the renamed file was touched";
        ::DeleteFileW(Widen(aside).c_str());
      }
      EXPECT_TRUE(HoldsOnly(folder_.path(), {"入力.mdt", "出力.mdt"}));
    }
  }
}

TEST_F(WindowsReplacementTest, ReadOnlyDestinationIsNotReplaced) {
  const std::wstring name = Widen(destination_);
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto before = Snapshot(folder_.path());

  EXPECT_EQ(WriteFailed, ConvertDataFile(source_, destination_));

  EXPECT_EQ(before, Snapshot(folder_.path()));
  ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsReplacementTest, ReplacedFileKeepsItsAttributesAndNewFilesGetPlainOnes) {
  const std::wstring name = Widen(destination_);
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), kept));
  ASSERT_EQ(kept, ::GetFileAttributesW(name.c_str()) & kept) << "the system keeps no attributes";

  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, destination_));
  EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(destination_));
  EXPECT_EQ(kept, ::GetFileAttributesW(name.c_str()) & kept);

  const std::string fresh = folder_ / "新規.mdt";
  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, fresh));
  EXPECT_EQ(0u, ::GetFileAttributesW(Widen(fresh).c_str()) & kept);
  EXPECT_EQ(3u, Snapshot(folder_.path()).size()) << "a stray file was left";
}

// Everyone's SID. Wine keeps no access control list of its own but maps
// the entry for everyone to the permissions of others on the file, so the
// test gives everyone the right to write, which a new file does not give.
constexpr wchar_t EveryoneSid[] = L"S-1-1-0";
constexpr DWORD ReadAndWrite = FILE_GENERIC_READ | FILE_GENERIC_WRITE;

struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// The access control list of a file, with the SID of a group, both freed
// with it.
struct AccessList {
  AccessList(const std::wstring& name, const wchar_t* sid) {
    PSECURITY_DESCRIPTOR described = nullptr;
    PSID group = nullptr;
    read = ::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &dacl, nullptr, &described) == ERROR_SUCCESS;
    security.reset(described);
    read = ::ConvertStringSidToSidW(sid, &group) && read;
    groupSid.reset(group);
  }

  bool read = false;
  PACL dacl = nullptr;
  std::unique_ptr<void, LocalFreer> security;
  std::unique_ptr<void, LocalFreer> groupSid;
};

// Adds to the access control list of `name` an entry that allows the group
// `sid` the access `mask`.
bool AllowOnFile(const std::wstring& name, const wchar_t* sid, DWORD mask) {
  const AccessList list(name, sid);
  if (!list.read) return false;
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = mask;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(list.groupSid.get());
  PACL extended = nullptr;
  if (::SetEntriesInAclW(1, &access, list.dacl, &extended) != ERROR_SUCCESS) return false;
  const std::unique_ptr<void, LocalFreer> extendedHeld(extended);
  std::wstring writable = name;
  return ::SetNamedSecurityInfoW(&writable[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, extended, nullptr) == ERROR_SUCCESS;
}

// The access that an entry of its own in the access control list of `name`
// allows the group `sid`; 0 where there is none.
DWORD AllowedOnFile(const std::wstring& name, const wchar_t* sid) {
  const AccessList list(name, sid);
  if (!list.read) return 0;
  const PACL dacl = list.dacl;
  for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(dacl, index, &entry)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        (allowed->Header.AceFlags & INHERITED_ACE) == 0 &&
        ::EqualSid(const_cast<DWORD*>(&allowed->SidStart), list.groupSid.get())) {
      return allowed->Mask;
    }
  }
  return 0;
}

TEST_F(WindowsReplacementTest, ReplacedFileKeepsItsAccessControlList) {
  const std::wstring name = Widen(destination_);
  ASSERT_TRUE(AllowOnFile(name, EveryoneSid, ReadAndWrite));
  ASSERT_TRUE(AllowedOnFile(name, EveryoneSid) & FILE_WRITE_DATA)
      << "the system keeps no access control list";

  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, destination_));
  EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(destination_));
  EXPECT_TRUE(AllowedOnFile(name, EveryoneSid) & FILE_WRITE_DATA);

  const std::string fresh = folder_ / "新規.mdt";
  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, fresh));
  EXPECT_FALSE(AllowedOnFile(Widen(fresh), EveryoneSid) & FILE_WRITE_DATA)
      << "a new file has what its folder gives";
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
  std::wstring wide = Widen(utf8);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return L"\\\\?\\" + wide;
}

std::string ReadLong(const std::string& path) {
  const ScopedHandle file(::CreateFileW(LongForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return "<missing>";
  std::string contents;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
    contents.append(chunk, got);
  return contents;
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
