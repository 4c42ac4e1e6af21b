// The progress line that a long conversion shows on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "conversion/convert_batch.h"
#include "conversion/convert_data_file.h"

namespace korvane::cli {

// The name that the progress line shows for `source`, as ShownName shows it:
// the end of it that takes 30 bytes at most (ShownEnd, "..." in front), and
// for file `index` of `count` files "[index/count] " before it; no position
// for `count` 0.
std::string ProgressLabel(const std::string& source, std::size_t index, std::size_t count);

// The text of the progress line: `label`, the percentage, the speed in MiB/s
// and the time left, from `done` of `total` bytes after `seconds`.
std::string ProgressText(const std::string& label, std::int64_t done, std::int64_t total,
                         double seconds);

// The text of the progress line while the new file of the conversion
// labelled `label` is made durable, which no figure measures.
std::string SavingText(const std::string& label);

// The text of the progress line while a batch waits for the sync of `files`
// converted files with nothing left to convert.
std::string WaitingForSyncText(std::size_t files);

// Runs `convert` with a progress line labelled `label` on `err` as its
// observer if `showProgress`, else with none; the line is gone when it
// returns. The line appears once the conversion has run for
// ProgressShownAfterMilliseconds, also while it saves: the line then says
// so (SavingText) until the end.
void WithProgress(bool showProgress, std::ostream& err, const std::string& label,
                  const std::function<void(const ProgressObserver&)>& convert);

// Runs `commit`, a batch's last commit, with a progress line on `err` as
// its observer of the wait for the sync if `showProgress`, else with none;
// once the wait has lasted ProgressShownAfterMilliseconds the line says so
// (WaitingForSyncText), and it is gone when `commit` returns.
void WithSyncWaitLine(bool showProgress, std::ostream& err,
                      const std::function<void(const BatchConversion::SyncWaitObserver&)>& commit);

}  // namespace korvane::cli
