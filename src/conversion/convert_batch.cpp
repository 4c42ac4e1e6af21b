#include "conversion/convert_batch.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#ifndef _WIN32
#include <sys/resource.h>

#include <thread>
#endif

#ifndef _WIN32
#include "conversion/group_commit.h"
#include "conversion/thread_without_signals.h"
#else
#include "conversion/source_file.h"
#endif

namespace korvane {

#ifdef _WIN32
struct BatchConversion::Syncing {};
#else
struct BatchConversion::Syncing {
  Group group;
  std::vector<ReplacementFile*> files;  // the group's waiting files
  std::vector<int> errors;              // their sync's outcome, once it has ended
  std::thread thread;                   // not joinable where it synced on this one
  bool threadFailed = false;            // the thread threw (out of memory): sync again here
};
#endif

BatchConversion::BatchConversion(OutcomeObserver told)
    : told_(std::move(told)), maxFiles_(MaxFilesTogether()) {}

BatchConversion::~BatchConversion() {
#ifndef _WIN32
  // The files being synced are abandoned (their temporary files removed
  // with them) only once the sync no longer uses them.
  if (syncing_ && syncing_->thread.joinable()) syncing_->thread.join();
#endif
}

std::optional<std::size_t> BatchConversion::EarlierFileWithOutputOf(std::size_t index) const {
  const auto refused = refusedAsWritten_.find(index);
  if (refused == refusedAsWritten_.end()) return std::nullopt;
  return refused->second;
}

void BatchConversion::Tell(const ConvertOutcome& outcome) { told_(toldCount_++, outcome); }

void BatchConversion::KeepBackups(const std::string& suffix) { backupSuffix_ = suffix; }

void BatchConversion::Convert(const std::string& sourceName, const std::string& destinationName,
                              const ProgressObserver& observer) {
  ConvertNext(
      [&](const ProgressObserver& measured, ReplacementFile* destination,
          const CompleteReplacement& complete, const ReplacementCheck& mayReplace) {
        return ConvertIntoReplacement(sourceName, destinationName, measured, destination, complete,
                                      mayReplace);
      },
      destinationName, observer);
}

void BatchConversion::ConvertInPlace(const std::string& fileName,
                                     const ProgressObserver& observer) {
  ConvertNext(
      [&](const ProgressObserver& measured, ReplacementFile* destination,
          const CompleteReplacement& complete, const ReplacementCheck&) {
        return ConvertInPlaceIntoReplacement(fileName, measured, destination, complete);
      },
      fileName, observer);
}

void BatchConversion::TellUpToWaiting(Group& group) {
  const std::size_t end =
      group.waiting.empty() ? group.outcomes.size() : group.waitingOutcome.front();
  for (std::size_t i = 0; i < end; ++i) Tell(group.outcomes[i]);
  group.outcomes.erase(group.outcomes.begin(), group.outcomes.begin() + end);
  for (std::size_t& place : group.waitingOutcome) place -= end;
}

#ifdef _WIN32
// Windows has no sync of a whole file system: each file is flushed and put
// in place on its own, and told at once.
std::size_t BatchConversion::MaxFilesTogether() { return 1; }

void BatchConversion::ConvertNext(const Conversion& convert, const std::string& outputName,
                                  const ProgressObserver& observer) {
  const std::size_t index = toldCount_;
  const auto mayReplace = [&](const FileIdentity& replaced) {
    const auto earlier = written_.find(replaced);
    if (earlier == written_.end()) return true;
    refusedAsWritten_.emplace(index, earlier->second);
    return false;
  };
  ReplacementFile destination;
  if (!backupSuffix_.empty()) destination.KeepBackup(backupSuffix_);
  const ConvertOutcome outcome = convert(observer, &destination, CommitOnItsOwn, mayReplace);
  FileIdentity output;
  if (outcome.result == ConvertOk && IdentifyFile(outputName, &output)) {
    written_.emplace(output, index);
  }
  Tell(outcome);
}

bool BatchConversion::GroupFull() const { return false; }

void BatchConversion::StartCommit() {}

void BatchConversion::SyncGroup(SyncWhere) {}

void BatchConversion::FinishSyncing() {}

void BatchConversion::Commit(const SyncWaitObserver&) {}
#else
std::size_t BatchConversion::MaxFilesTogether() {
  // Descriptors kept free for the source, the file being written, its
  // folder while it is resolved and whatever the process has open already;
  // the rest is shared by the group being synced and the one being written.
  constexpr rlim_t Reserved = 32;
  constexpr rlim_t DescriptorsPerFile = 2 * 2;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return MaxReplacementsTogether;
  }
  const rlim_t spare =
      limit.rlim_cur > Reserved ? (limit.rlim_cur - Reserved) / DescriptorsPerFile : 1;
  return static_cast<std::size_t>(std::clamp<rlim_t>(spare, 1, MaxReplacementsTogether));
}

namespace {

// A file of a group is only finished when it is converted: the group's
// commit syncs it and puts it in place.
const CompleteReplacement FinishedForGroup = {&FinishForGroup, nullptr};

}  // namespace

void BatchConversion::ConvertNext(const Conversion& convert, const std::string&,
                                  const ProgressObserver& observer) {
  std::int64_t outputLength = 0;
  const ProgressObserver measuring = [&](std::int64_t done, std::int64_t total,
                                         ConversionPhase phase) {
    outputLength = total;
    return !observer || observer(done, total, phase);
  };
  auto destination = std::make_unique<ReplacementFile>();
  destination->ShareFolders(&folders_);
  if (!backupSuffix_.empty()) destination->KeepBackup(backupSuffix_);
  const ConvertOutcome outcome =
      convert(measuring, destination.get(), FinishedForGroup, ReplacementCheck());
  if (outcome.result != ConvertOk && filling_.waiting.empty() && !syncing_) {
    Tell(outcome);  // nothing before it waits to be told
    return;
  }
  filling_.outcomes.push_back(outcome);
  if (outcome.result != ConvertOk) return;
  filling_.waiting.push_back(std::move(destination));
  filling_.waitingOutcome.push_back(filling_.outcomes.size() - 1);
  filling_.bytes += outputLength;
}

bool BatchConversion::GroupFull() const {
  return filling_.outcomes.size() >= maxFiles_ || filling_.bytes >= GroupBytes;
}

void BatchConversion::StartCommit() { SyncGroup(SyncWhere::OwnThread); }

void BatchConversion::SyncGroup(SyncWhere where) {
  FinishSyncing();
  if (filling_.waiting.empty()) {
    TellUpToWaiting(filling_);
    return;
  }
  syncing_ = std::make_unique<Syncing>();
  Syncing& syncing = *syncing_;
  syncing.group = std::move(filling_);
  filling_ = Group();
  for (const auto& file : syncing.group.waiting) syncing.files.push_back(file.get());
  // Not durable until a sync has said so.
  syncing.errors.assign(syncing.files.size(), EIO);
  const auto sync = [&syncing] {
    SyncTogether(syncing.files.data(), syncing.files.size(), syncing.errors.data());
  };
  // An exception must not leave the thread (that would end the process with
  // the temporary files in place): the sync is done again on this thread.
  const auto syncOnItsOwn = [&syncing, sync] {
    try {
      sync();
    } catch (...) {
      syncing.threadFailed = true;
    }
  };
  if (where == SyncWhere::OwnThread) syncing.thread = StartWithoutSignals(syncOnItsOwn);
  if (!syncing.thread.joinable()) sync();  // here, also where no thread could be had
}

void BatchConversion::FinishSyncing() {
  if (!syncing_) return;
  Syncing& syncing = *syncing_;
  if (syncing.thread.joinable()) syncing.thread.join();
  if (syncing.threadFailed) {
    SyncTogether(syncing.files.data(), syncing.files.size(), syncing.errors.data());
  }
  std::vector<StepResult> committed(syncing.files.size(), StepResult::Done());
  PlaceSynced(syncing.files.data(), syncing.files.size(), syncing.errors.data(), committed.data());
  Group& group = syncing.group;
  for (std::size_t i = 0; i < syncing.files.size(); ++i) {
    if (!committed[i]) group.outcomes[group.waitingOutcome[i]] = FailedCommit(committed[i].cause());
  }
  group.waiting.clear();
  TellUpToWaiting(group);
  syncing_.reset();
  // The failures converted meanwhile that no file of theirs waits before.
  TellUpToWaiting(filling_);
}

void BatchConversion::Commit(const SyncWaitObserver& waiting) {
  const std::size_t files = filling_.waiting.size() + (syncing_ ? syncing_->files.size() : 0);
  if (waiting && files > 0) waiting(files);
  // Nothing is left to do meanwhile: the last group is synced here.
  SyncGroup(SyncWhere::ThisThread);
  FinishSyncing();
}
#endif

}  // namespace korvane
