// Every step of the Windows replacement failing in turn, through the table
// of calls it makes: each failure is noticed, one that another program
// causes is waited out for a while, an older system's refusal of a newer
// request is met with an older one, and whatever happens the destination is
// the old file or the complete output, with nothing left beside it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/destination_invariants.h"
#include "conversion/pending_temporaries.h"
#include "conversion/replacement_file.h"
#include "conversion/windows_file_calls.h"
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
using test::TempFolder;
using test::WriteFile;

enum class Step {
  CheckDestination,   // opened with DELETE access at the start
  CreateTemporary,    // created in the destination's folder
  Flush,              // flushed to disk
  OpenReplaced,       // the old destination opened to be described
  ReadSecurity,       // its security read
  SetDacl,            // its access control list given to the new file
  SetOwner,           // its owner given to the new file
  SetGroup,           // its group given to the new file
  SetAttributes,      // its attributes given to the new file
  RenameWithPosix,    // renamed through the handle, POSIX semantics
  Rename,             // renamed through the handle
  MoveByName,         // renamed by name
  MarkDeletedAtOnce,  // marked for deletion, the name going at once
  MarkDeleted,        // marked for deletion on close
  DeleteByName,       // deleted by name
  HardLink,           // the old file linked as its backup
  Copy,               // the old file copied as its backup
  Other,
};

constexpr int Forever = -1;

struct Fault {
  Step step;
  DWORD error;
  int times;  // how many calls of the step fail, or Forever
};

// The faults in force, the calls of each step and the pauses asked for, for
// the stand-ins below.
std::vector<Fault> Faults;
std::map<Step, int> Calls;
DWORD Paused = 0;

// Counts a call of `step`; true, with the last error set, when it is to fail.
bool Fails(Step step) {
  ++Calls[step];
  for (Fault& fault : Faults) {
    if (fault.step != step || fault.times == 0) continue;
    if (fault.times > 0) --fault.times;
    ::SetLastError(fault.error);
    return true;
  }
  return false;
}

const WindowsFileCalls& System() { return SystemFileCalls(); }

HANDLE WINAPI CreateFileOrFail(LPCWSTR name, DWORD access, DWORD sharing,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE model) {
  const Step step = disposition == CREATE_NEW ? Step::CreateTemporary
                    : (access & DELETE) != 0  ? Step::CheckDestination
                                              : Step::OpenReplaced;
  if (Fails(step)) return INVALID_HANDLE_VALUE;
  return System().createFile(name, access, sharing, security, disposition, flags, model);
}

BOOL WINAPI FlushOrFail(HANDLE file) {
  return !Fails(Step::Flush) && System().flushFileBuffers(file);
}

DWORD WINAPI GetSecurityOrFail(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts,
                               PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                               PSECURITY_DESCRIPTOR* described) {
  if (Fails(Step::ReadSecurity)) return ::GetLastError();
  return System().getSecurityInfo(file, type, parts, owner, group, dacl, sacl, described);
}

BOOL WINAPI SetSecurityOrFail(HANDLE file, SECURITY_INFORMATION parts,
                              PSECURITY_DESCRIPTOR described) {
  const Step step = (parts & DACL_SECURITY_INFORMATION)    ? Step::SetDacl
                    : (parts & OWNER_SECURITY_INFORMATION) ? Step::SetOwner
                                                           : Step::SetGroup;
  return !Fails(step) && System().setKernelObjectSecurity(file, parts, described);
}

Step StepOf(FILE_INFO_BY_HANDLE_CLASS kind) {
  switch (static_cast<int>(kind)) {
    case FileBasicInfo:
      return Step::SetAttributes;
    case FileRenameInfo:
      return Step::Rename;
    case 22:  // FileRenameInfoEx
      return Step::RenameWithPosix;
    case FileDispositionInfo:
      return Step::MarkDeleted;
    case 21:  // FileDispositionInfoEx
      return Step::MarkDeletedAtOnce;
    default:
      return Step::Other;
  }
}

BOOL WINAPI SetInformationOrFail(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                 DWORD size) {
  return !Fails(StepOf(kind)) && System().setFileInformationByHandle(file, kind, information, size);
}

BOOL WINAPI MoveOrFail(LPCWSTR from, LPCWSTR to, DWORD flags) {
  return !Fails(Step::MoveByName) && System().moveFileEx(from, to, flags);
}

BOOL WINAPI DeleteOrFail(LPCWSTR name) {
  return !Fails(Step::DeleteByName) && System().deleteFile(name);
}

BOOL WINAPI LinkOrFail(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
  return !Fails(Step::HardLink) && System().createHardLink(link, existing, security);
}

BOOL WINAPI CopyOrFail(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  return !Fails(Step::Copy) && System().copyFile(from, to, failIfExists);
}

void WINAPI PauseCounted(DWORD milliseconds) { Paused += milliseconds; }

// How long the replacement is expected to have paused in all.
enum class Pauses { None, Some, AllItMay };

struct FaultCase {
  const char* what;
  std::vector<Fault> faults;
  bool destinationExists;
  ConvertResult result;
  Pauses pauses;
  FailureCause cause;  // none for a success
};

// The cause of a failure of the destination at `step` with the Windows
// error `error`, or for the converter's own `refusal`.
FailureCause Error(FailedStep step, DWORD error) {
  return FailureCause::FromWindowsError(FailedFile::Destination, step, error);
}
FailureCause Refused(FailedStep step, Refusal refusal) {
  return FailureCause::Refused(FailedFile::Destination, step, refusal);
}

::testing::AssertionResult SameCause(const FailureCause& expected, const FailureCause& actual) {
  if (expected.file == actual.file && expected.step == actual.step &&
      expected.kind == actual.kind && expected.windowsError == actual.windowsError &&
      expected.refusal == actual.refusal) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the cause is step " << static_cast<int>(actual.step) << ", kind "
         << static_cast<int>(actual.kind) << ", error " << actual.windowsError << ", refusal "
         << static_cast<int>(actual.refusal) << " (expected step "
         << static_cast<int>(expected.step) << ", kind " << static_cast<int>(expected.kind)
         << ", error " << expected.windowsError << ", refusal "
         << static_cast<int>(expected.refusal) << ")";
}

class WindowsReplacementFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildHeaderTemplate();
    WriteFile(source_, BetaFile(3, 3));
    WindowsFileCallsInUse() = {&CreateFileOrFail,  &FlushOrFail,          &GetSecurityOrFail,
                               &SetSecurityOrFail, &SetInformationOrFail, &MoveOrFail,
                               &DeleteOrFail,      &LinkOrFail,           &CopyOrFail,
                               &PauseCounted};
  }
  void TearDown() override { WindowsFileCallsInUse() = SystemFileCalls(); }

  TempFolder folder_;
  const std::string source_ = folder_ / "入力.mdt";
  const std::string destination_ = folder_ / "出力.mdt";
};

TEST_F(WindowsReplacementFaultTest, EveryStepsFailureLeavesTheOldFileOrTheWholeOutput) {
  const DWORD unsupported = ERROR_INVALID_PARAMETER;  // Wine's answer to the newer requests
  const std::vector<FaultCase> cases = {
      {"nothing fails", {}, true, ConvertOk, Pauses::None, FailureCause()},
      {"a destination held without delete sharing a moment",
       {{Step::CheckDestination, ERROR_SHARING_VIOLATION, 3}},
       true,
       ConvertOk,
       Pauses::Some,
       FailureCause()},
      {"a destination held without delete sharing throughout",
       {{Step::CheckDestination, ERROR_SHARING_VIOLATION, Forever}},
       true,
       WriteFailed,
       Pauses::AllItMay,
       Refused(FailedStep::Resolve, Refusal::HeldOpen)},
      {"a destination being deleted throughout",
       {{Step::CheckDestination, ERROR_ACCESS_DENIED, Forever}},
       true,
       WriteFailed,
       Pauses::AllItMay,
       Error(FailedStep::Resolve, ERROR_ACCESS_DENIED)},
      {"temporary names taken",
       {{Step::CreateTemporary, ERROR_FILE_EXISTS, 2},
        {Step::CreateTemporary, ERROR_SHARING_VIOLATION, 1}},
       true,
       ConvertOk,
       Pauses::None,
       FailureCause()},
      {"a folder that refuses new files",
       {{Step::CreateTemporary, ERROR_ACCESS_DENIED, Forever}},
       true,
       WriteFailed,
       Pauses::None,
       Error(FailedStep::Create, ERROR_ACCESS_DENIED)},
      {"a full disk at the flush",
       {{Step::Flush, ERROR_DISK_FULL, 1}},
       true,
       WriteFailed,
       Pauses::None,
       Error(FailedStep::Sync, ERROR_DISK_FULL)},
      {"the old file held a moment when it is described",
       {{Step::OpenReplaced, ERROR_ACCESS_DENIED, 2}},
       true,
       ConvertOk,
       Pauses::Some,
       FailureCause()},
      {"the old file that cannot be described",
       {{Step::OpenReplaced, ERROR_ACCESS_DENIED, Forever}},
       true,
       WriteFailed,
       Pauses::AllItMay,
       Error(FailedStep::ReadReplaced, ERROR_ACCESS_DENIED)},
      {"its security unreadable",
       {{Step::ReadSecurity, ERROR_ACCESS_DENIED, 1}},
       true,
       WriteFailed,
       Pauses::None,
       Error(FailedStep::ReadReplaced, ERROR_ACCESS_DENIED)},
      {"its access control list refused",
       {{Step::SetDacl, ERROR_ACCESS_DENIED, 1}},
       true,
       WriteFailed,
       Pauses::None,
       Error(FailedStep::SetPermissions, ERROR_ACCESS_DENIED)},
      {"its owner and group refused",
       {{Step::SetOwner, ERROR_INVALID_OWNER, Forever},
        {Step::SetGroup, ERROR_ACCESS_DENIED, Forever}},
       true,
       ConvertOk,
       Pauses::None,
       FailureCause()},
      {"its attributes refused",
       {{Step::SetAttributes, ERROR_ACCESS_DENIED, 1}},
       true,
       WriteFailed,
       Pauses::None,
       Error(FailedStep::SetPermissions, ERROR_ACCESS_DENIED)},
      {"no rename with POSIX semantics",
       {{Step::RenameWithPosix, unsupported, Forever}},
       true,
       ConvertOk,
       Pauses::None,
       FailureCause()},
      {"no rename through a handle",
       {{Step::RenameWithPosix, ERROR_NOT_SUPPORTED, Forever},
        {Step::Rename, ERROR_INVALID_FUNCTION, Forever}},
       true,
       ConvertOk,
       Pauses::None,
       FailureCause()},
      {"a new destination renamed by name",
       {{Step::RenameWithPosix, unsupported, Forever}, {Step::Rename, unsupported, Forever}},
       false,
       ConvertOk,
       Pauses::None,
       FailureCause()},
      {"the rename refused a moment by sharing",
       {{Step::RenameWithPosix, ERROR_SHARING_VIOLATION, 3}},
       true,
       ConvertOk,
       Pauses::Some,
       FailureCause()},
      {"the rename refused a moment by a lock",
       {{Step::RenameWithPosix, ERROR_LOCK_VIOLATION, 1},
        {Step::RenameWithPosix, unsupported, Forever},
        {Step::Rename, ERROR_ACCESS_DENIED, 2}},
       true,
       ConvertOk,
       Pauses::Some,
       FailureCause()},
      {"the rename refused by sharing throughout",
       {{Step::RenameWithPosix, ERROR_SHARING_VIOLATION, Forever}},
       true,
       WriteFailed,
       Pauses::AllItMay,
       Refused(FailedStep::Place, Refusal::HeldOpen)},
      {"the rename refused with access denied throughout",
       {{Step::RenameWithPosix, unsupported, Forever},
        {Step::Rename, ERROR_ACCESS_DENIED, Forever}},
       true,
       WriteFailed,
       Pauses::AllItMay,
       Error(FailedStep::Place, ERROR_ACCESS_DENIED)},
      {"the rename failing for good",
       {{Step::RenameWithPosix, ERROR_WRITE_PROTECT, 1}},
       true,
       WriteFailed,
       Pauses::None,
       Error(FailedStep::Place, ERROR_WRITE_PROTECT)},
      {"a file appeared under a new destination's name",
       {{Step::RenameWithPosix, ERROR_ALREADY_EXISTS, 1}},
       false,
       WriteFailed,
       Pauses::None,
       Refused(FailedStep::Place, Refusal::DestinationAppeared)},
      {"the rename by name refused throughout, the file then removed by name",
       {{Step::RenameWithPosix, unsupported, Forever},
        {Step::Rename, unsupported, Forever},
        {Step::MoveByName, ERROR_SHARING_VIOLATION, Forever},
        {Step::DeleteByName, ERROR_SHARING_VIOLATION, 2}},
       true,
       WriteFailed,
       Pauses::AllItMay,
       Refused(FailedStep::Place, Refusal::HeldOpen)},
      {"no deletion through the handle: removed by name once closed",
       {{Step::Flush, ERROR_DISK_FULL, 1},
        {Step::MarkDeletedAtOnce, unsupported, Forever},
        {Step::MarkDeleted, ERROR_ACCESS_DENIED, Forever},
        {Step::DeleteByName, ERROR_SHARING_VIOLATION, 2}},
       true,
       WriteFailed,
       Pauses::Some,
       Error(FailedStep::Sync, ERROR_DISK_FULL)},
  };
  const Bytes old = "previous release file";
  const Bytes output = ExpectedReleaseFile(3);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.destinationExists) {
      WriteFile(destination_, old);
    } else {
      ::DeleteFileW(Widen(destination_).c_str());
    }
    Faults = c.faults;
    Calls.clear();
    Paused = 0;

    const ConvertOutcome outcome = ConvertDataFileWithCause(source_, destination_, {});

    EXPECT_EQ(c.result, outcome.result);
    EXPECT_TRUE(SameCause(c.cause, outcome.cause));
    const Bytes before = c.destinationExists ? old : Bytes("<missing>");
    EXPECT_TRUE(HoldsOneOf(destination_, {c.result == ConvertOk ? output : before}));
    EXPECT_TRUE(HoldsOnly(folder_.path(), c.result == ConvertOk || c.destinationExists
                                              ? std::set<std::string>{"入力.mdt", "出力.mdt"}
                                              : std::set<std::string>{"入力.mdt"}));
    for (const Fault& fault : c.faults) {
      EXPECT_GT(Calls[fault.step], 0)
          << "a fault of step " << static_cast<int>(fault.step) << " was never met";
    }
    for (const Fault& fault : Faults) {
      EXPECT_LE(fault.times, 0) << "step " << static_cast<int>(fault.step)
                                << " was not tried again";
    }
    switch (c.pauses) {
      case Pauses::None:
        EXPECT_EQ(0u, Paused);
        break;
      case Pauses::Some:
        EXPECT_GT(Paused, 0u);
        EXPECT_LT(Paused, PatienceMilliseconds);
        break;
      case Pauses::AllItMay:
        EXPECT_GE(Paused, PatienceMilliseconds);
        EXPECT_LE(Paused, 2 * PatienceMilliseconds);
        break;
    }
  }
}

// A file converted in place with a backup, each step of the backup failing
// in turn: the file is the old one or the new one, and the new one only
// with the complete old file as its backup (linked, or copied where no link
// can be made); nothing else is left beside them.
TEST_F(WindowsReplacementFaultTest, InPlaceFileIsReplacedOnlyOnceItsBackupIsComplete) {
  const DWORD full = ERROR_DISK_FULL;
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    ConvertResult result;
    FailedStep failedStep;
    bool backupMade;
  };
  const Case cases[] = {
      {"nothing fails", {}, ConvertOk, FailedStep::None, true},
      {"no hard links: a copy",
       {{Step::HardLink, ERROR_NOT_SUPPORTED, Forever}},
       ConvertOk,
       FailedStep::None,
       true},
      {"neither a link nor a copy",
       {{Step::HardLink, ERROR_NOT_SUPPORTED, Forever}, {Step::Copy, full, Forever}},
       WriteFailed,
       FailedStep::Backup,
       false},
      {"the link fails otherwise",
       {{Step::HardLink, full, Forever}},
       WriteFailed,
       FailedStep::Backup,
       false},
      {"the backup cannot be moved over the earlier one",
       {{Step::MoveByName, full, Forever}},
       WriteFailed,
       FailedStep::Backup,
       false},
      {"the new file cannot be put in place",
       {{Step::RenameWithPosix, full, Forever}},
       WriteFailed,
       FailedStep::Place,
       true},
  };
  const std::string backup = source_ + "~";
  const Bytes old = BetaFile(3, 3);
  const Bytes earlierBackup = "an earlier backup";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first: a backup made before is a link to the file.
    ::DeleteFileW(Widen(backup).c_str());
    ::DeleteFileW(Widen(source_).c_str());
    WriteFile(source_, old);
    WriteFile(backup, earlierBackup);
    Faults = c.faults;
    Calls.clear();
    ReplacementFile replacement;
    replacement.KeepBackup("~");

    const ConvertOutcome outcome =
        ConvertInPlaceIntoReplacement(source_, {}, &replacement, CommitOnItsOwn);

    EXPECT_EQ(c.result, outcome.result);
    EXPECT_EQ(c.failedStep, outcome.cause.step);
    EXPECT_TRUE(HoldsOneOf(source_, {c.result == ConvertOk ? ExpectedReleaseFile(3) : old}));
    EXPECT_TRUE(HoldsOneOf(backup, {c.backupMade ? old : earlierBackup}));
    EXPECT_TRUE(HoldsOnly(folder_.path(), {"入力.mdt", "入力.mdt~"}));
  }
}

// The folder that the interruption below expects to hold only the source
// and the old destination.
std::string InterruptedFolder;

// Stands in for the console's handler, which runs on a thread of its own
// and ends the process: exit code 0 when the temporary file is gone and
// nothing else changed, 1 otherwise.
DWORD WINAPI HandleInterruption(LPVOID) {
  RemoveUnplacedTemporaryFiles();
  const bool left = HoldsOnly(InterruptedFolder, {"入力.mdt", "出力.mdt"});
  ::ExitProcess(left ? 0 : 1);
}

// An interruption that comes while a step pauses for another program: the
// handler runs at once. Should it wait for the pause to end instead, the
// process ends with exit code 2 long before.
void WINAPI InterruptDuringPause(DWORD) {
  ::CloseHandle(::CreateThread(nullptr, 0, &HandleInterruption, nullptr, 0, nullptr));
  ::Sleep(10 * PatienceMilliseconds);
  ::ExitProcess(2);
}

// The rename by name, the last resort, waits while another program holds
// the destination; an interruption then removes the temporary file by its
// name without waiting for the pauses to end.
TEST_F(WindowsReplacementFaultTest, InterruptionDuringTheRenameByNamesPausesRemovesTheFileAtOnce) {
  WriteFile(destination_, "previous release file");
  InterruptedFolder = folder_.path();
  Faults = {{Step::RenameWithPosix, ERROR_INVALID_PARAMETER, Forever},
            {Step::Rename, ERROR_INVALID_PARAMETER, Forever},
            {Step::MoveByName, ERROR_SHARING_VIOLATION, Forever}};
  WindowsFileCallsInUse().sleep = &InterruptDuringPause;

  EXPECT_EXIT((void)ConvertDataFile(source_, destination_), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane
