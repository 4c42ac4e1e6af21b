// Converting many files, each into a destination of its own, with every
// file's guarantee kept but far fewer syncs than converting one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/destination_folders.h"
#include "conversion/failure_cause.h"
#include "conversion/replacement_file.h"

namespace korvane {

// Converts files as ConvertDataFile does, one after another; on Linux their
// outputs are committed in groups. Each file of a group is converted into its
// temporary file; then the whole group is made durable together, each file
// is put in place, and each folder that received a name is synced once.
// Only then are the group's outcomes told, in order (a failure that nothing
// before it waits for is told at once). A group ends at MaxFilesTogether()
// files or GroupBytes bytes of output, whichever comes first; while it is
// made durable, on a thread of its own, the next group is converted. On
// Windows each file is committed (and told) on its own.
//
// What holds for each file is what holds for ConvertDataFile: its
// destination is at every instant either as it was or the complete new
// file; a success is told only once it is durable; a failure affects that
// file alone.
class BatchConversion {
 public:
  // Told the outcome of the file at `index` (counted from 0 in the order
  // the files were converted), with its cause for a failure, once it is
  // final. Outcomes are told in that order.
  using OutcomeObserver = std::function<void(std::size_t index, const ConvertOutcome& outcome)>;

  explicit BatchConversion(OutcomeObserver told);
  BatchConversion(const BatchConversion&) = delete;
  BatchConversion& operator=(const BatchConversion&) = delete;
  // Abandons a group not committed: its temporary files are removed and its
  // outcomes are never told.
  ~BatchConversion();

  // Converts `sourceName` into `destinationName`, telling `observer` how
  // far it got as ConvertDataFile does; on Linux, where the file waits for
  // its group's sync, without the phases Saving and Placing (its last call
  // is the Copying one with everything written), and a stop is honoured
  // only until then. Its outcome is told now, or with its group.
  void Convert(const std::string& sourceName, const std::string& destinationName,
               const ProgressObserver& observer);

  // Converts `fileName` in its own place, as ConvertInPlaceWithCause does;
  // its outcome is told as Convert's.
  void ConvertInPlace(const std::string& fileName, const ProgressObserver& observer);

  // Keeps each file that a later conversion replaces as a backup, its name
  // followed by `suffix` (ReplacementFile::KeepBackup); on Linux a group's
  // backups are all made and synced before any of its new files takes a
  // name.
  void KeepBackups(const std::string& suffix);

  // For the file at `index` refused with Refusal::WrittenByThisBatch (on
  // Windows, where its destination is another name of an output this batch
  // has written, such as its short 8.3 name or a link made meanwhile): the
  // index of the file whose output that is.
  std::optional<std::size_t> EarlierFileWithOutputOf(std::size_t index) const;

  // True when the group in progress is full and should be committed before
  // the next file is converted.
  bool GroupFull() const;

  // Starts committing the group in progress: its contents are made durable
  // on a thread of its own while the next files are converted. Its files
  // are put in place and its outcomes told by the next StartCommit or
  // Commit, which first waits for that sync to end.
  void StartCommit();

  // Told, on the thread that calls Commit, that the batch waits for the
  // sync of `files` converted files with nothing left to convert.
  using SyncWaitObserver = std::function<void(std::size_t files)>;

  // Commits every group not yet committed and tells their outcomes. Needed
  // after the last file; harmless when there is nothing to commit. On Linux
  // tells `waiting` (may be empty) first, where files wait to be synced; on
  // Windows each file has been committed with its conversion.
  void Commit(const SyncWaitObserver& waiting = SyncWaitObserver());

  // The bytes of output after which a group is committed. Small enough
  // that the last group's sync, which no conversion overlaps, is short;
  // large enough that a sync of the file system is paid rarely.
  static constexpr std::int64_t GroupBytes = std::int64_t{64} * 1024 * 1024;

  // The files a group holds at most: with the group before it still being
  // synced, each waits with up to two descriptors open (the file and, past
  // a few folders, its own folder), so that the limit on open files is kept.
  static std::size_t MaxFilesTogether();

 private:
  // Files converted together and their outcomes, in order.
  struct Group {
    std::vector<ConvertOutcome> outcomes;
    std::vector<std::unique_ptr<ReplacementFile>> waiting;  // finished, not yet committed
    std::vector<std::size_t> waitingOutcome;                // each one's place in outcomes
    std::int64_t bytes = 0;
  };
  struct Syncing;  // a group whose contents are being made durable

  // One file's conversion into `destination`, completed by `complete`.
  using Conversion = std::function<ConvertOutcome(
      const ProgressObserver& observer, ReplacementFile* destination,
      const CompleteReplacement& complete, const ReplacementCheck& mayReplace)>;
  // Runs `convert` for the next file, whose output is `outputName` (to
  // recognise it where a later file would replace it), and keeps or tells
  // its outcome.
  void ConvertNext(const Conversion& convert, const std::string& outputName,
                   const ProgressObserver& observer);

  void Tell(const ConvertOutcome& outcome);
  // Tells the outcomes of `group` up to its first file waiting to be
  // committed, or all of them.
  void TellUpToWaiting(Group& group);
  // Waits for the group being synced, puts its files in place and tells
  // its outcomes.
  void FinishSyncing();
  // Finishes the group being synced, then starts syncing the group in
  // progress, `where` it says.
  enum class SyncWhere { OwnThread, ThisThread };
  void SyncGroup(SyncWhere where);

  OutcomeObserver told_;
  // The outputs written so far, with the index of each one's file, which a
  // later file must not replace; and the files refused for that, with the
  // index of the earlier file. Kept on Windows, where a file is in place
  // before the next one is converted.
  std::map<FileIdentity, std::size_t> written_;
  std::map<std::size_t, std::size_t> refusedAsWritten_;
  DestinationFolders folders_;  // declared before the groups, so that it outlives them
  std::size_t toldCount_ = 0;   // outcomes told so far
  Group filling_;               // the group in progress
  std::unique_ptr<Syncing> syncing_;
  std::size_t maxFiles_;
  std::string backupSuffix_;  // empty for no backups
};

}  // namespace korvane
