// Small POSIX helpers shared by the platform file layer. POSIX only.
#pragma once

#include <sys/stat.h>

#include <optional>

#include "conversion/failure_cause.h"
#include "conversion/file_identity.h"

namespace korvane {

// Closes `fd`, leaving errno as it was, so that the error that made the
// caller give up is the one reported.
int CloseKeepingErrno(int fd);

// The refusal for a file of type `mode` where a regular file is wanted.
Refusal NotRegularFile(mode_t mode);

// The identity of the file `status` describes.
FileIdentity IdentityOf(const struct stat& status);

// The identity of the open file `fd`; none when its status cannot be taken.
std::optional<FileIdentity> IdentityOfOpenFile(int fd);

// 0 once the contents of the open file `fd` are durable, else the error.
int SyncError(int fd);

// `error` of a folder's sync, or 0 where it says the file system does not
// offer the sync (some FUSE file systems refuse it with EINVAL or
// EOPNOTSUPP): that is no failure, as nothing more can be done there.
int FolderSyncErrorOffered(int error);

// 0 once the names in the open folder `fd` are durable, else the error,
// as FolderSyncErrorOffered counts it.
int FolderSyncError(int fd);

// 0 once the name just given to the open file `fd` is durable where its
// folder cannot be synced by itself, else the error: through a sync of its
// whole file system, or, where that fails (the error may be another
// program's), through the file's own sync, which on the common journalling
// file systems also commits its rename.
int SyncNameThroughFileSystem(int fd);

// The failure of `step` of the destination with the system's error (errno).
StepResult DestinationError(FailedStep step);

}  // namespace korvane
