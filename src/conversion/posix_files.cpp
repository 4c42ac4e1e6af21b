/*
 * Wraps the POSIX calls the platform file layer uses to close, classify, identify and sync files,
 * turning each failure into an errno value or a Refusal. The folder syncs drop the errors that
 * mean the sync is not offered, and SyncNameThroughFileSystem falls back to the file's own fsync
 * when syncfs fails.
 */
#include "conversion/posix_files.h"

#include <unistd.h>

#include <cerrno>

namespace korvane {

int CloseKeepingErrno(int fd) {
  const int saved = errno;
  const int result = ::close(fd);
  errno = saved;
  return result;
}

Refusal NotRegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return Refusal::IsFolder;
  if (S_ISFIFO(mode)) return Refusal::IsFifo;
  if (S_ISSOCK(mode)) return Refusal::IsSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return Refusal::IsDevice;
  return Refusal::NotRegularFile;
}

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> IdentityOfOpenFile(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

int SyncError(int fd) {
  if (::fsync(fd) == 0) return 0;
  // An fsync that fails but leaves errno at 0 still reports a failure, as EIO.
  return errno != 0 ? errno : EIO;
}

int FolderSyncErrorOffered(int error) { return error == EINVAL || error == EOPNOTSUPP ? 0 : error; }

int FolderSyncError(int fd) { return FolderSyncErrorOffered(SyncError(fd)); }

int SyncNameThroughFileSystem(int fd) { return ::syncfs(fd) == 0 ? 0 : SyncError(fd); }

StepResult DestinationError(FailedStep step) {
  return StepResult::Failed(FailureCause::FromErrno(FailedFile::Destination, step, errno));
}

}  // namespace korvane
