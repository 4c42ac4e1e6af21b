#include "conversion/convert_batch.h"

#include <algorithm>
#include <utility>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "conversion/platform_file.h"

namespace korvane {

BatchConversion::BatchConversion(OutcomeObserver told)
    : told_(std::move(told)), maxFiles_(MaxFilesTogether()) {}

BatchConversion::~BatchConversion() = default;

void BatchConversion::Tell(const Outcome& outcome) {
  told_(toldCount_++, outcome.result, outcome.cause);
}

#ifdef _WIN32
// Windows has no sync of a whole file system: each file is flushed and put
// in place on its own, and told at once.
std::size_t BatchConversion::MaxFilesTogether() { return 1; }

void BatchConversion::Convert(const std::string& sourceName, const std::string& destinationName,
                              const ProgressObserver& observer) {
  Outcome outcome;
  outcome.result = ConvertDataFile(sourceName, destinationName, observer, &outcome.cause);
  Tell(outcome);
}

bool BatchConversion::GroupFull() const { return false; }

void BatchConversion::Commit() {}
#else
std::size_t BatchConversion::MaxFilesTogether() {
  // Descriptors kept free for the source, the file being written, its
  // folder while it is resolved and whatever the process has open already.
  constexpr rlim_t Reserved = 32;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return MaxReplacementsTogether;
  }
  const rlim_t spare = limit.rlim_cur > Reserved ? (limit.rlim_cur - Reserved) / 2 : 1;
  return static_cast<std::size_t>(std::clamp<rlim_t>(spare, 1, MaxReplacementsTogether));
}

void BatchConversion::Convert(const std::string& sourceName, const std::string& destinationName,
                              const ProgressObserver& observer) {
  std::int64_t outputLength = 0;
  const ProgressObserver measuring = [&](std::int64_t done, std::int64_t total) {
    outputLength = total;
    return !observer || observer(done, total);
  };
  auto destination = std::make_unique<ReplacementFile>();
  destination->ShareFolders(&folders_);
  Outcome outcome;
  outcome.result = ConvertIntoReplacement(sourceName, destinationName, measuring, &outcome.cause,
                                          destination.get(), &ReplacementFile::Finish);
  if (outcome.result != ConvertOk && waiting_.empty()) {
    Tell(outcome);  // nothing before it waits to be told
    return;
  }
  outcomes_.push_back(outcome);
  if (outcome.result != ConvertOk) return;
  waiting_.push_back(std::move(destination));
  waitingOutcome_.push_back(outcomes_.size() - 1);
  groupBytes_ += outputLength;
}

bool BatchConversion::GroupFull() const {
  return outcomes_.size() >= maxFiles_ || groupBytes_ >= GroupBytes;
}

void BatchConversion::Commit() {
  std::vector<ReplacementFile*> files;
  for (const auto& file : waiting_) files.push_back(file.get());
  const std::unique_ptr<bool[]> committed(new bool[files.size()]());
  CommitTogether(files.data(), files.size(), committed.get());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!committed[i]) outcomes_[waitingOutcome_[i]] = {WriteFailed, files[i]->failure()};
  }
  waiting_.clear();
  waitingOutcome_.clear();
  groupBytes_ = 0;
  for (const Outcome& outcome : outcomes_) Tell(outcome);
  outcomes_.clear();
}
#endif

}  // namespace korvane
