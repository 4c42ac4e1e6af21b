#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "conversion/group_commit.h"
#include "conversion/pending_temporaries_posix.h"
#include "conversion/posix_files.h"
#include "conversion/replacement_file_posix.h"

namespace korvane {
namespace {

// True when a sync of the whole file system that the open file `fd` is on
// makes the data of every file on it durable. A FUSE file system's is not:
// it hands the files' data to the program serving it, but never asks that
// program to make it durable, as a sync of each file does.
bool FileSystemSyncIsDurable(int fd) {
  struct statfs fileSystem;
  return ::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type != FUSE_SUPER_MAGIC;
}

// Syncs each folder of the placed `files` once, through the first file
// placed in it, and lets go of every placed file.
void SyncFoldersOnce(ReplacementFile* const* files, std::size_t count, const StepResult* placed) {
  std::vector<FileIdentity> synced;
  std::vector<int> syncedShared;  // folders held for many files, by descriptor
  for (std::size_t i = 0; i < count; ++i) {
    if (!placed[i]) continue;
    ReplacementFile::Impl& file = files[i]->impl();
    const bool shared = !file.ownsFolder;
    if (shared &&
        std::find(syncedShared.begin(), syncedShared.end(), file.folder) != syncedShared.end()) {
      file.CloseFinished();
      continue;
    }
    if (shared) syncedShared.push_back(file.folder);
    const std::optional<FileIdentity> folder = IdentityOfOpenFile(file.folder);
    if (folder && std::find(synced.begin(), synced.end(), *folder) != synced.end()) {
      file.CloseFinished();
      continue;
    }
    file.SyncFolder();
    if (folder) synced.push_back(*folder);
  }
}

}  // namespace

StepResult FinishForGroup(ReplacementFile& file) { return file.impl().EndWriting(); }

// Makes the contents of the finished `files` durable, all of them before
// any is put in place: one syncfs for each file system they are on,
// through the first file on it, which was opened before any of the others
// was written, so that a write-back error of any of them is reported (as
// the kernel has done since Linux 5.8). Where syncfs fails, each file on
// that file system is synced alone, so that a failure is told to its own
// file and the others go on. A single file is synced alone, as Commit does,
// so as not to wait for other programs' data on its file system; so is each
// file on a file system whose sync does not make its files durable.
void SyncTogether(ReplacementFile* const* files, std::size_t count, int* syncErrors) {
  std::vector<std::optional<FileIdentity>> identities(count);
  std::vector<bool> done(count);
  for (std::size_t i = 0; i < count; ++i) {
    identities[i] = IdentityOfOpenFile(files[i]->impl().finished);
  }
  for (std::size_t first = 0; first < count; ++first) {
    if (done[first]) continue;
    const int firstFile = files[first]->impl().finished;
    const bool known = identities[first].has_value();
    const bool together =
        count > 1 && known && FileSystemSyncIsDurable(firstFile) && ::syncfs(firstFile) == 0;
    for (std::size_t i = first; i < count; ++i) {
      const bool sameDevice = i == first || (known && identities[i] &&
                                             identities[i]->device == identities[first]->device);
      if (done[i] || !sameDevice) continue;
      syncErrors[i] = together ? 0 : SyncError(files[i]->impl().finished);
      done[i] = true;
    }
  }
}

void PlaceSynced(ReplacementFile* const* files, std::size_t count, const int* syncErrors,
                 StepResult* committed) {
  for (std::size_t i = 0; i < count; ++i) {
    committed[i] = files[i]->impl().KeepIfSynced(syncErrors[i]);
  }
  {
    // Blocked once for the group rather than for each name placed: an
    // interruption meanwhile is handled once the names are in place.
    const SignalsBlocked signalsBlocked;
    for (std::size_t i = 0; i < count; ++i) {
      if (committed[i]) committed[i] = files[i]->impl().Place();
    }
  }
  SyncFoldersOnce(files, count, committed);
}

}  // namespace korvane
