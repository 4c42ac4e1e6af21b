// Why a conversion failed: which file, at which step, and the system's error
// or the converter's own reason for refusing. Every step that can fail
// returns it with its outcome (StepResult, Expected), and the conversion
// returns it with its ConvertResult, whose values and messages it leaves as
// they are, so that a caller may say more than the outcome's message.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>

#include "translation/translatable_text.h"

namespace korvane {

// The file a failure concerns.
enum class FailedFile {
  None,         // no failure, or a stop asked for by the observer
  Source,       // the file read
  Destination,  // the file written, or its folder
  Both,         // source and destination together (one file under two names)
};

// The step that failed.
enum class FailedStep {
  None,
  Compare,         // source and destination compared, before any file is opened
  Open,            // the source opened
  Measure,         // the source's length taken
  Read,            // the count or a record read from the source
  Check,           // the source's count checked against its length
  Resolve,         // the destination's folder and links followed to the file to write
  Create,          // the temporary file created beside the destination
  Reserve,         // room reserved for the whole new file
  Write,           // the new contents written (or flushed, or closed)
  ReadReplaced,    // the replaced file's security and attributes read, to hand on
  SetPermissions,  // the new file given its final owner and mode (security, attributes)
  Sync,            // the new file synced to disk
  Backup,          // the replaced file kept under its backup name, and that name synced
  Place,           // the new file put in the destination's place
  SyncFolder,      // the destination's folder synced, making the new name durable
};

// The converter's own reasons for refusing, where no system call failed.
enum class Refusal {
  None,
  SameName,             // source and destination are the same name
  SameFile,             // two names that lead to one file
  SourceTooShort,       // shorter than the 4 bytes of the record count
  CountMismatch,        // the record count does not match the length
  AlreadyRelease,       // the source is already a release file
  DamagedRelease,       // the source has the release signature, but not its length
  SourceChanged,        // the source was written while it was read: it ended early,
                        // or its length or time of last write changed
  IsFolder,             // a folder where a file is wanted
  IsFifo,               // a FIFO (named pipe) where a file is wanted
  IsSocket,             // a socket where a file is wanted
  IsDevice,             // a device where a file is wanted
  NotRegularFile,       // anything else that is not a plain file
  DanglingLink,         // a symbolic link that leads to no file
  UntrustedLink,        // a link planted in a shared sticky folder by another user
  ReadOnly,             // a read-only destination, which would not be written
  DestinationAppeared,  // a file took the new name during the conversion
  HeldOpen,             // another program holds the destination open
  FileSizeLimit,        // the new file would pass the process's file-size limit
  HeldForWriting,       // another program holds the source open for writing, or
                        // opened it for writing while it was read
  StreamName,           // a name with a stream part (x.mdt:s), on Windows
  DriveRelativeName,    // a drive letter without a separator after it (C:x.mdt), on Windows
  TrailingDotOrSpace,   // a last component ending in a dot or a space, on Windows
  DeviceName,           // a device's name (NUL, CON, COM1, LPT1.mdt...), on Windows
  WrittenByThisBatch,   // an output that an earlier file of the same batch wrote
};

// How a failure is explained: by an error number of the C library (errno),
// by a Windows system error code (GetLastError), or by a refusal.
enum class CauseKind { None, Errno, WindowsError, Refusal };

// The cause of a failed conversion. A default-made one is "no cause": the
// conversion succeeded or was stopped by its observer.
struct FailureCause {
  FailedFile file = FailedFile::None;
  FailedStep step = FailedStep::None;
  CauseKind kind = CauseKind::None;
  int errorNumber = 0;              // for CauseKind::Errno
  std::uint32_t windowsError = 0;   // for CauseKind::WindowsError
  Refusal refusal = Refusal::None;  // for CauseKind::Refusal

  static FailureCause FromErrno(FailedFile file, FailedStep step, int error) {
    return {file, step, CauseKind::Errno, error, 0, Refusal::None};
  }
  static FailureCause FromWindowsError(FailedFile file, FailedStep step, std::uint32_t error) {
    return {file, step, CauseKind::WindowsError, 0, error, Refusal::None};
  }
  static FailureCause Refused(FailedFile file, FailedStep step, Refusal reason) {
    return {file, step, CauseKind::Refusal, 0, 0, reason};
  }
};

// What a step that can fail gives back: done, or failed with its cause. A
// failure always has a cause (made without one is a mistake, caught by an
// assertion), so that whoever reports it can say why.
class [[nodiscard]] StepResult {
 public:
  static StepResult Done() { return StepResult(); }
  static StepResult Failed(const FailureCause& cause) {
    assert(cause.kind != CauseKind::None && "a failure needs its cause");
    StepResult failed;
    failed.failed_ = true;
    failed.cause_ = cause;
    return failed;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Why it failed; no cause after a success.
  const FailureCause& cause() const { return cause_; }

 private:
  StepResult() = default;
  bool failed_ = false;
  FailureCause cause_;
};

// What a step that makes a value gives back: the value, or the failure
// with its cause, as StepResult.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}
  Expected(StepResult failure) : result_(std::move(failure)) {
    assert(!result_.ok() && "only a failure stands in for a value");
  }

  bool ok() const { return result_.ok(); }
  explicit operator bool() const { return ok(); }
  const FailureCause& cause() const { return result_.cause(); }
  // The failure as a StepResult, to be handed on.
  const StepResult& result() const { return result_; }
  // The value; only after a success.
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  StepResult result_ = StepResult::Done();
};

// The cause in words, in UTF-8, without a final full stop or line break:
// for an errno the C library's text (strerror, in the language of the
// process's locale: a program calls setlocale(LC_ALL, "") for the user's),
// for a Windows error the system's text (FormatMessageW, in the user's
// language), for a refusal a short sentence, in English turned by
// `translate` into the language its caller shows: the command line's user's
// (Translated), the windows' Japanese (InJapanese), or English (nullptr).
// Empty for no cause.
std::string FailureCauseText(const FailureCause& cause, TextTranslator translate);

}  // namespace korvane
