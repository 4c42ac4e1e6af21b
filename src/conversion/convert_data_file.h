// Converting one beta data file into a release data file, and the message
// with which each outcome is reported to the user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "conversion/failure_cause.h"
#include "conversion/file_identity.h"

namespace korvane {

// The outcome of a conversion. Failures are negative.
enum ConvertResult : int {
  ConvertOk = 0,             // every record was copied
  WriteFailed = -1,          // the output could not be created, written or put in place
  WrongFile = -2,            // the record count does not match the input's length
  ReadFailed = -3,           // the input cannot be measured or opened, or its count cannot be read
  DataReadFailed = -4,       // a record cannot be read, or the input was written while read
  SameFileName = -5,         // input and output are one file; refused before any file is touched
  ConvertCancelled = -6,     // the progress observer asked to stop; nothing was changed
  ConvertedNotDurable = -7,  // the new file is in place, but its folder's change could not
                             // be made durable: its name may not survive a power cut
};

// Converts the beta data file `sourceName` into the release data file
// `destinationName`. Names are used as given; relative names resolve against
// the current directory.
//
// Precondition: BuildHeaderTemplate has run at least once.
//
// The input is checked before anything is written: its length must be
// 4 + RecordSize * n bytes, n being the count in its first 4 bytes. The
// output is then written to a temporary file beside the destination, synced
// and renamed over it.
//
// On success returns ConvertOk: the destination is the complete release file,
// durable on disk. ConvertedNotDurable says the same of the destination's
// contents, but the sync of its folder failed: the new file is in place and
// the old one gone, yet after a power cut the name may lead to the old
// file or to none. On any other failure returns the failure's code and the
// destination is exactly as it was before (absent, or the old file byte for
// byte); the source is only ever read. Two names that lead to one file give
// SameFileName.
ConvertResult ConvertDataFile(const std::string& sourceName, const std::string& destinationName);

// Watches a running conversion: `done` bytes of the `total` bytes of the
// release file are written. Returns true to go on, false to stop.
using ProgressObserver = std::function<bool(std::int64_t done, std::int64_t total)>;

// How often a running conversion tells its observer at most: after this many
// bytes written, or after this much time, whichever comes first.
constexpr std::int64_t ProgressStepBytes = std::int64_t{4} * 1024 * 1024;
constexpr int ProgressStepMilliseconds = 100;

// How long a conversion runs before its progress is shown: the command
// line's progress line and the window's progress window alike.
constexpr int ProgressShownAfterMilliseconds = 500;

// ConvertDataFile, telling `observer` (may be empty) how far it got: once
// with 0 done before anything is written, then as often as the steps above
// allow while the records are copied (never more often), and once with
// `done` equal to `total` before the new file is synced and put in place.
// The figures rise and the last call has them equal. Inputs that are refused
// before the destination is touched give no call at all.
//
// The observer runs on the calling thread. When it returns false the
// conversion stops at once and returns ConvertCancelled: the temporary file
// is removed and the destination is exactly as it was. Otherwise the result
// is that of the two-argument form.
ConvertResult ConvertDataFile(const std::string& sourceName, const std::string& destinationName,
                              const ProgressObserver& observer);

// What a conversion ended with: its outcome and, for a failure, why.
struct [[nodiscard]] ConvertOutcome {
  ConvertResult result = ConvertOk;
  // The file the failure concerns, the step that failed and the system's
  // error or the converter's reason for refusing; no cause for ConvertOk
  // and ConvertCancelled. SameFileName concerns both files, ReadFailed,
  // WrongFile and DataReadFailed the source, WriteFailed and
  // ConvertedNotDurable the destination.
  FailureCause cause;
};

// ConvertDataFile with an observer, which also says why it failed. The
// outcome is that of the three-argument form.
ConvertOutcome ConvertDataFileWithCause(const std::string& sourceName,
                                        const std::string& destinationName,
                                        const ProgressObserver& observer);

class ReplacementFile;

// How a replacement whose new contents are all written is completed before
// the source is closed: committed at once, or on Linux finished for a
// group committed together (FinishForGroup). A failure leaves the
// replacement abandoned.
using CompleteReplacement = StepResult (*)(ReplacementFile& destination);

// Whether a conversion may replace the existing file `replaced` that its
// destination leads to, as the writer found it; a batch says no for the
// outputs it has written, which a later file must not take the place of.
using ReplacementCheck = std::function<bool(const FileIdentity& replaced)>;

// ConvertDataFileWithCause with `destination` as the replacement the new
// contents are written into (opened here), completed by `complete`. On
// failure `destination` is abandoned: nothing is left of it. A destination
// that leads to an existing file `mayReplace` (when given) says no to is
// refused with WriteFailed and Refusal::WrittenByThisBatch, before anything
// is created.
ConvertOutcome ConvertIntoReplacement(const std::string& sourceName,
                                      const std::string& destinationName,
                                      const ProgressObserver& observer,
                                      ReplacementFile* destination, CompleteReplacement complete,
                                      const ReplacementCheck& mayReplace = ReplacementCheck());

// The outcome of a replacement whose commit failed with `cause`: where only
// the sync of its folder failed, the new file is in place but its name not
// durable (ConvertedNotDurable); otherwise WriteFailed, the destination as
// it was.
ConvertOutcome FailedCommit(const FailureCause& cause);

// Completes `destination` by committing it: ReplacementFile::Commit.
StepResult CommitReplacement(ReplacementFile& destination);

// Message-box flags of the reports, with their Windows values.
constexpr unsigned MessageBoxOk = 0x00;
constexpr unsigned MessageBoxIconError = 0x10;        // stop sign and OK
constexpr unsigned MessageBoxIconWarning = 0x30;      // exclamation and OK
constexpr unsigned MessageBoxIconInformation = 0x40;  // information and OK

// How an outcome is shown: text and caption in UTF-8, and the icon flags.
struct ConvertReport {
  const char* text;
  const char* caption;
  unsigned flags;
};

// The caption of the window and of every conversion report.
extern const char* const ConverterCaption;

// Returns the text, caption and icon flags with which `result` is reported.
ConvertReport ReportText(ConvertResult result);

}  // namespace korvane
