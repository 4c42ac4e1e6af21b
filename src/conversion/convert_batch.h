// Converting many files, each into a destination of its own, with every
// file's guarantee kept but far fewer syncs than converting one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/failure_cause.h"
#include "conversion/platform_file.h"

namespace korvane {

// Converts files as ConvertDataFile does, one after another; on Linux their
// outputs are committed in groups. Each file of a group is converted into its
// temporary file; then the whole group is made durable together, each file
// is put in place, and each folder that received a name is synced once.
// Only then are the group's outcomes told, in order (a failure that nothing
// before it waits for is told at once). A group ends at MaxFilesTogether()
// files or GroupBytes bytes of output, whichever comes first. On Windows
// each file is committed (and told) on its own.
//
// What holds for each file is what holds for ConvertDataFile: its
// destination is at every instant either as it was or the complete new
// file; a success is told only once it is durable; a failure affects that
// file alone.
class BatchConversion {
 public:
  // Told the outcome of the file at `index` (counted from 0 in the order
  // the files were converted) and, for a failure, its cause, once it is
  // final. Outcomes are told in that order.
  using OutcomeObserver =
      std::function<void(std::size_t index, ConvertResult result, const FailureCause& cause)>;

  explicit BatchConversion(OutcomeObserver told);
  BatchConversion(const BatchConversion&) = delete;
  BatchConversion& operator=(const BatchConversion&) = delete;
  // Abandons a group not committed: its temporary files are removed and its
  // outcomes are never told.
  ~BatchConversion();

  // Converts `sourceName` into `destinationName`, telling `observer` how
  // far it got as ConvertDataFile does. Its outcome is told now, or with its
  // group.
  void Convert(const std::string& sourceName, const std::string& destinationName,
               const ProgressObserver& observer);

  // True when the group in progress is full and should be committed before
  // the next file is converted.
  bool GroupFull() const;

  // Commits the group in progress and tells its outcomes. Needed after the
  // last file; harmless when there is nothing to commit.
  void Commit();

  // The bytes of output after which a group is committed.
  static constexpr std::int64_t GroupBytes = std::int64_t{256} * 1024 * 1024;

  // The files a group holds at most: each waits with two descriptors open
  // (the file and its folder), so that the limit on open files is kept.
  static std::size_t MaxFilesTogether();

 private:
  struct Outcome {
    ConvertResult result;
    FailureCause cause;
  };
  void Tell(const Outcome& outcome);

  OutcomeObserver told_;
  DestinationFolders folders_;     // declared before waiting_, so that it outlives it
  std::size_t toldCount_ = 0;      // outcomes told so far
  std::vector<Outcome> outcomes_;  // the group's, in order
  std::vector<std::unique_ptr<ReplacementFile>> waiting_;  // finished, not yet committed
  std::vector<std::size_t> waitingOutcome_;                // each one's place in outcomes_
  std::int64_t groupBytes_ = 0;
  std::size_t maxFiles_;
};

}  // namespace korvane
