#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// What the sync of one folder gave, for every file placed in it.
struct SyncedFolder {
  std::optional<FileIdentity> identity;
  int sharedDescriptor;  // -1 unless held for many files
  int error;             // 0, the error, or EachFileOnItsOwn
};
constexpr int EachFileOnItsOwn = -1;

// What a sync of the group's folders makes durable: the backups made in
// them, which must be before any new file takes its name, or the new
// files' names.
enum class FolderSync { Backups, NewNames };

// Syncs each folder of the `files` not yet failed once, through the first
// file in it, for `what`: each file's outcome goes to `committed`. After
// the new names, every file is let go and a file whose folder's sync failed
// has that failure, with the file in place; after the backups, such a file
// is abandoned, its destination as it was. A folder that cannot be synced
// by itself is synced through its whole file system once; where that fails
// (the error may be another program's), each of its files is synced on its
// own, so that only a file whose own sync fails is blamed.
void SyncFoldersOnce(ReplacementFile* const* files, std::size_t count, FolderSync what,
                     StepResult* committed) {
  std::vector<SyncedFolder> synced;
  for (std::size_t i = 0; i < count; ++i) {
    if (!committed[i]) continue;
    if (what == FolderSync::Backups && !files[i]->impl().MakesBackup()) continue;
    ReplacementFile::Impl& file = files[i]->impl();
    const std::optional<FileIdentity> identity = IdentityOfOpenFile(file.folder);
    const int shared = file.ownsFolder ? -1 : file.folder;
    const auto same = std::find_if(synced.begin(), synced.end(), [&](const SyncedFolder& folder) {
      return (identity && folder.identity == identity) ||
             (shared >= 0 && folder.sharedDescriptor == shared);
    });
    int error = same != synced.end() ? same->error : file.SyncFolderItself();
    if (same == synced.end()) {
      if (error == EBADF) error = ::syncfs(file.finished) == 0 ? 0 : EachFileOnItsOwn;
      synced.push_back({identity, shared, error});
    }
    if (error == EachFileOnItsOwn) error = SyncError(file.finished);
    committed[i] =
        what == FolderSync::Backups ? file.EndBackupSync(error) : file.EndFolderSync(error);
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
  // Every backup is made and durable before the first new file takes a name.
  for (std::size_t i = 0; i < count; ++i) {
    if (committed[i]) committed[i] = files[i]->impl().MakeBackup();
  }
  SyncFoldersOnce(files, count, FolderSync::Backups, committed);
  {
    // Blocked once for the group rather than for each name placed: an
    // interruption meanwhile is handled once the names are in place.
    const SignalsBlocked signalsBlocked;
    for (std::size_t i = 0; i < count; ++i) {
      if (committed[i]) committed[i] = files[i]->impl().Place();
    }
  }
  SyncFoldersOnce(files, count, FolderSync::NewNames, committed);
}

}  // namespace korvane
