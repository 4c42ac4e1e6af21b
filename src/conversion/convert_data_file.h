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

// What a running conversion is doing when it tells its observer.
enum class ConversionPhase {
  Copying,  // the header and the records are being written
  Saving,   // all is written and the new file is being made durable (synced),
            // which takes as long as the disk needs and no figure measures
  Placing,  // the new file is durable and takes the destination's name next:
            // the last moment at which a stop is honoured
};

// Watches a running conversion: `done` bytes of the `total` bytes of the
// release file are written, in `phase`. Returns true to go on, false to stop.
using ProgressObserver =
    std::function<bool(std::int64_t done, std::int64_t total, ConversionPhase phase)>;

// How often a running conversion tells its observer at most: after this many
// bytes written, or after this much time, whichever comes first.
constexpr std::int64_t ProgressStepBytes = std::int64_t{4} * 1024 * 1024;
constexpr int ProgressStepMilliseconds = 100;

// How long a conversion runs before its progress is shown: the command
// line's progress line and the window's progress window alike.
constexpr int ProgressShownAfterMilliseconds = 500;

// ConvertDataFile, telling `observer` (may be empty) how far it got: once
// with 0 done before anything is written, then as often as the steps above
// allow while the records are copied (never more often), all in phase
// Copying with rising figures; then, with `done` equal to `total`, once in
// phase Saving before the new file is synced, and once in phase Placing
// after the sync, just before the new file takes the destination's name.
// Inputs that are refused before the destination is touched give no call
// at all.
//
// The observer runs on the calling thread. When it returns false the
// conversion stops at once and returns ConvertCancelled: the temporary file
// is removed and the destination is exactly as it was. The Placing call is
// the last: once it has returned true the stop can no longer be honoured,
// and the new file takes the destination's name. Otherwise the result is
// that of the two-argument form.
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
// the source is closed, in two steps: `finish` ends the writing and `place`,
// where given, puts the new file in the destination's place. Committed on
// its own (CommitOnItsOwn), the file is synced by `finish`, and the
// conversion's observer is told so (phase Saving) and gets its last chance
// to stop between the two (phase Placing). On Linux a file of a group is
// only finished (FinishForGroup) and has no `place`: the group's commit
// syncs it and puts it in place later, and its last call is in phase
// Copying. A failure of either step leaves the replacement abandoned.
struct CompleteReplacement {
  StepResult (*finish)(ReplacementFile& destination);
  StepResult (*place)(ReplacementFile& destination);
};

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
                                      ReplacementFile* destination,
                                      const CompleteReplacement& complete,
                                      const ReplacementCheck& mayReplace = ReplacementCheck());

// Converts the beta data file `fileName` into a release data file in its
// own place, as ConvertDataFileWithCause converts into another file, telling
// `observer` (may be empty) how far it got: the new file is written beside
// it, synced and renamed over it, so that the name leads at every instant to
// the old file or to the complete new one. A symbolic link stays a link and
// the file it leads to is converted; other hard links keep the old contents.
// A file already in the release format is left exactly as it is, with
// WrongFile and Refusal::AlreadyRelease (IsAlreadyConverted); a file that
// is no longer the one read when its name is followed again is refused with
// ReadFailed and Refusal::SourceChanged. On Windows the file is read without
// write sharing and never opened for writing.
ConvertOutcome ConvertInPlaceWithCause(const std::string& fileName,
                                       const ProgressObserver& observer);

// ConvertInPlaceWithCause with `destination` as the replacement the new
// contents are written into, completed by `complete`, as
// ConvertIntoReplacement.
ConvertOutcome ConvertInPlaceIntoReplacement(const std::string& fileName,
                                             const ProgressObserver& observer,
                                             ReplacementFile* destination,
                                             const CompleteReplacement& complete);

// True for the outcome of a source already in the release format, which a
// conversion in place leaves as it is.
bool IsAlreadyConverted(const ConvertOutcome& outcome);

// The outcome of a replacement whose commit failed with `cause`: where only
// the sync of its folder failed, the new file is in place but its name not
// durable (ConvertedNotDurable); otherwise WriteFailed, the destination as
// it was.
ConvertOutcome FailedCommit(const FailureCause& cause);

// Completes a replacement by committing it: ReplacementFile::MakeDurable,
// then ReplacementFile::PutInPlace.
extern const CompleteReplacement CommitOnItsOwn;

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
