#include "conversion/replacement_file_posix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "conversion/destination_folders_posix.h"
#include "conversion/file_names.h"
#include "conversion/pending_temporaries_posix.h"
#include "conversion/posix_files.h"
#include "conversion/resolve_destination_posix.h"
#include "conversion/stream_buffers.h"

namespace korvane {
namespace {

// Links the open file `fd` into `folder` as `name`, also a file opened without
// a name (through /proc, which needs no privilege, unlike AT_EMPTY_PATH).
// Fails with EEXIST where `name` is taken.
bool LinkDescriptor(int fd, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Asks the kernel to drop the cached pages of the file that is about to be
// replaced. Its contents on disk stay as they are until the rename; without
// this the new file needs a whole file's worth of fresh memory beside the
// old one's pages, where a truncating copy would reuse them. Only the cache
// is affected, so a file that cannot be opened is simply left alone.
void DropCachedPages(int folder, const std::string& name) {
  struct stat status;
  // Only a regular file is opened: a FIFO or device put in its place
  // meanwhile is never opened, and a link is not followed.
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode)) {
    return;
  }
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  ::close(fd);
}

// Wraps a freshly created descriptor in a stream with the destination buffer.
std::FILE* OpenWriteStream(int fd) {
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) return nullptr;
  std::setvbuf(stream, DestinationStreamBuffer, _IOFBF, StreamBufferSize);
  return stream;
}

// Gives the finished file the owner, group and mode it is to have: for a
// replacement those of the file replaced, every mode bit included; for a
// new file 0666 less the umask, as for any newly created file. The owner
// and group go first (changing them clears set-user-ID and set-group-ID),
// each where the user may set it: root may give the file back to its owner,
// an ordinary user may keep a group of their own. Fails when the file
// refuses a change for any reason but a lack of permission.
bool SetFinalOwnershipAndMode(int fd, bool replaces, const struct stat& replaced, mode_t umask) {
  if (!replaces) return ::fchmod(fd, 0666 & ~umask) == 0;
  const bool owned =
      ::fchown(fd, replaced.st_uid, replaced.st_gid) == 0 ||
      (errno == EPERM &&
       (::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) == 0 || errno == EPERM));
  return owned && ::fchmod(fd, replaced.st_mode & 07777) == 0;
}

// True when a file of `bytes` bytes would pass the process's file-size
// limit (ulimit -f).
bool PassesFileSizeLimit(std::int64_t bytes) {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         static_cast<std::uint64_t>(bytes) > static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

ReplacementFile::ReplacementFile() : impl_(new Impl) {}

void ReplacementFile::ImplDeleter::operator()(Impl* impl) const { delete impl; }

std::FILE* ReplacementFile::stream() const { return impl_->stream; }

bool ReplacementFile::Resolved() const { return impl_->folder >= 0; }

void ReplacementFile::ShareFolders(DestinationFolders* folders) { impl_->folders = folders; }

StepResult ReplacementFile::Resolve(const std::string& destination) {
  Abort();
  Impl& impl = *impl_;
  const Expected<ResolvedDestination> resolved =
      ResolveDestination(destination, DanglingLinks::Refused, impl.folders);
  if (!resolved) return resolved.result();
  impl.folder = resolved->folder;
  impl.ownsFolder = resolved->ownsFolder;
  impl.name = resolved->name;
  impl.replacesExisting = resolved->exists;
  impl.replaced = resolved->status;
  replaced_.reset();
  if (resolved->exists) replaced_ = IdentityOf(resolved->status);
  return StepResult::Done();
}

StepResult ReplacementFile::CreateTemporary() {
  const StepResult created = impl_->CreateTemporary();
  if (created && impl_->replacesExisting && !impl_->read) {
    DropCachedPages(impl_->folder, impl_->name);
  }
  return created;
}

void ReplacementFile::KeepBackup(const std::string& suffix) { impl_->backupSuffix = suffix; }

void ReplacementFile::ReplaceOnlyAsRead(const OpenFileState& read) { impl_->read = read; }

StepResult ReplacementFile::ReserveRoom(std::int64_t bytes) { return impl_->Reserve(bytes); }

StepResult ReplacementFile::MakeDurable() {
  const StepResult ended = impl_->EndWriting();
  if (!ended) return ended;
  return impl_->SyncContents();
}

// The backup, where one is asked for, is made and its folder synced before
// the new file takes the name.
StepResult ReplacementFile::PutInPlace() {
  Impl& impl = *impl_;
  if (impl.finished < 0) return StepResult::Failed(OutOfTurn(FailedStep::Place));
  const StepResult backedUp = impl.MakeBackup();
  if (!backedUp) return backedUp;
  if (impl.MakesBackup()) {
    const StepResult synced = impl.EndBackupSync(impl.FolderSyncError());
    if (!synced) return synced;
  }
  const StepResult placed = impl.Place();
  if (!placed) return placed;
  return impl.SyncFolder();
}

void ReplacementFile::Abort() { impl_->Abort(); }

StepResult ReplacementFile::Impl::CreateTemporary() {
  // Mode 0600 while the file is written: only the user may open it (as the
  // hidden one has a name, anyone allowed into the folder could otherwise
  // read contents meant for a private destination). Commit gives it its
  // final mode.
  const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  int descriptor = fd;
  unnamed = fd >= 0;
  // Linking an unnamed file needs /proc; without it (or where the file system
  // has no O_TMPFILE) fall back to an exclusively created hidden file.
  if (unnamed &&
      !(folders != nullptr ? folders->impl().UnnamedFilesNameable() : ProcessFilesShown())) {
    ::close(fd);
    unnamed = false;
  }
  if (!unnamed) {
    descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
      const std::string candidate = TemporaryNameFor(name);
      const SignalsBlocked signalsBlocked;
      descriptor = ::openat(folder, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (descriptor < 0) {
        if (errno != EEXIST) break;
      } else if (!SetTemporary(candidate)) {
        // No room to record it for an interruption to remove: not kept.
        ::unlinkat(folder, candidate.c_str(), 0);
        ::close(descriptor);
        descriptor = -1;
        errno = EMFILE;
        break;
      }
    }
    if (descriptor < 0) {
      const StepResult failed = DestinationError(FailedStep::Create);
      Abort();
      return failed;
    }
  }
  stream = OpenWriteStream(descriptor);
  if (stream == nullptr) {
    const StepResult failed = DestinationError(FailedStep::Create);
    CloseKeepingErrno(descriptor);
    Abort();
    return failed;
  }
  return StepResult::Done();
}

bool ReplacementFile::Impl::SetTemporary(const std::string& candidate) {
  pendingSlot = PublishPending(folder, candidate);
  if (pendingSlot < 0) return false;
  temporary = candidate;
  return true;
}

void ReplacementFile::Impl::ForgetTemporary() {
  WithdrawPending(pendingSlot);
  pendingSlot = -1;
  temporary.clear();
}

StepResult ReplacementFile::Impl::Reserve(std::int64_t bytes) {
  if (::fallocate(::fileno(stream), 0, 0, static_cast<off_t>(bytes)) == 0) {
    return StepResult::Done();
  }
  // Only a shortage of room, a file-size limit the file would pass (EFBIG)
  // or a failing disk counts; a file system that cannot reserve leaves any
  // shortage for the writes to meet and report.
  if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG && errno != EIO) {
    return StepResult::Done();
  }
  if (errno == EFBIG && PassesFileSizeLimit(bytes)) {
    return StepResult::Failed(FailureCause::Refused(FailedFile::Destination, FailedStep::Reserve,
                                                    Refusal::FileSizeLimit));
  }
  return DestinationError(FailedStep::Reserve);
}

// Gives the unnamed file held by `fd` a hidden name in the destination's folder.
bool ReplacementFile::Impl::LinkTemporary(int fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryNameFor(name);
    if (LinkDescriptor(fd, folder, candidate)) {
      if (SetTemporary(candidate)) return true;
      ::unlinkat(folder, candidate.c_str(), 0);
      errno = EMFILE;  // no room to record it for an interruption
      return false;
    }
    if (errno != EEXIST) break;
  }
  return false;
}

// Puts the finished unnamed file held by `fd` in place. Where there was no
// destination it is linked straight under its name, so that nothing can be
// left behind, and a file that has appeared there meanwhile is not replaced;
// otherwise it gets a hidden name, renamed over the destination at once.
bool ReplacementFile::Impl::PlaceUnnamed(int fd) {
  if (!replacesExisting) return LinkDescriptor(fd, folder, name);
  return LinkTemporary(fd) && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
}

namespace {

// Renames `from` to `to` in `folder` only where no file is named `to`, for a
// file system that can neither rename without replacing nor make a hard
// link (exFAT served through FUSE). This is not atomic: a file created
// under `to` in the instant between the look and the rename is replaced.
// Only such file systems come here, and failing every new file on them
// would be worse than that window.
bool RenameIfNameFree(int folder, const char* from, const char* to) {
  struct stat status;
  if (::fstatat(folder, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && ::renameat(folder, from, folder, to) == 0;
}

// The refusal of a file that is no longer the source as it was read.
StepResult SourceChangedSinceRead() {
  return StepResult::Failed(
      FailureCause::Refused(FailedFile::Source, FailedStep::Place, Refusal::SourceChanged));
}

// True when `status` is still that of the source as `read` describes it:
// the same file, of the same length, last written then. A write since the
// end of the reading (which no lease holds off any more) would otherwise be
// lost under the new file.
bool IsAsRead(const struct stat& status, const OpenFileState& read) {
  return IdentityOf(status) == read.identity && status.st_size == read.length &&
         status.st_mtim.tv_sec == read.writtenSeconds &&
         status.st_mtim.tv_nsec == read.writtenNanoseconds;
}

// True when the file `name` in `folder` is still the source as `read`
// describes it (IsAsRead).
bool StillAsRead(int folder, const std::string& name, const OpenFileState& read) {
  struct stat status;
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         IsAsRead(status, read);
}

// Links the file `name` in `folder` under a fresh hidden name and renames
// that over `backupName`, so that an earlier backup is replaced in one step
// and the name never leads to a part of a file. Signals are blocked
// throughout: only a kill can leave the hidden name behind. Where the
// earlier backup already is a link of the file, the rename succeeds without
// doing anything, and the hidden name is removed after it. A file that is
// no longer the source as `read` (when given) describes it, such as one
// another conversion has just put there, does not become the backup: the
// earlier backup may be the only copy of the old contents (errno 0).
bool LinkAsBackup(int folder, const std::string& name, const std::string& backupName,
                  const std::optional<OpenFileState>& read) {
  const SignalsBlocked signalsBlocked;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string linked = TemporaryNameFor(backupName);
    if (::linkat(folder, name.c_str(), folder, linked.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (read && !StillAsRead(folder, linked, *read)) {
      ::unlinkat(folder, linked.c_str(), 0);
      errno = 0;
      return false;
    }
    if (::renameat(folder, linked.c_str(), folder, backupName.c_str()) == 0) {
      ::unlinkat(folder, linked.c_str(), 0);
      return true;
    }
    const int error = errno;
    ::unlinkat(folder, linked.c_str(), 0);
    errno = error;
    return false;
  }
  return false;
}

// True when a hard link failed with `error` because the file system (FAT,
// exFAT, some FUSE ones) or the file (too many links, or protected links
// of another user's file) allows none: the backup is copied instead.
bool NoHardLinkPossible(int error) {
  return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == EXDEV;
}

// Copies the `length` bytes of the open file `from` into the open file
// `to`. False with errno set on failure; a file that ends early has changed
// since it was measured (errno 0).
bool CopyContents(int from, int to, off_t length) {
  off_t copied = 0;
  while (copied < length) {
    const ssize_t sent = ::sendfile(to, from, nullptr, static_cast<std::size_t>(length - copied));
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return false;
    if (sent == 0) {
      errno = 0;
      return false;
    }
    copied += sent;
  }
  return true;
}

}  // namespace

bool ReplacementFile::Impl::MakesBackup() const {
  return replacesExisting && !backupSuffix.empty();
}

StepResult ReplacementFile::Impl::MakeBackup() {
  if (!MakesBackup()) return StepResult::Done();
  const std::string backupName = name + backupSuffix;
  StepResult made = StepResult::Done();
  if (!LinkAsBackup(folder, name, backupName, read)) {
    if (errno == 0) {
      made = SourceChangedSinceRead();
    } else {
      made =
          NoHardLinkPossible(errno) ? CopyBackup(backupName) : DestinationError(FailedStep::Backup);
    }
  }
  if (!made) Abort();
  return made;
}

StepResult ReplacementFile::Impl::CopyBackup(const std::string& backupName) {
  const int from = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status;
  if (from < 0 || ::fstat(from, &status) != 0) {
    const StepResult failed = DestinationError(FailedStep::Backup);
    if (from >= 0) CloseKeepingErrno(from);
    return failed;
  }
  if (read && !IsAsRead(status, *read)) {
    ::close(from);
    return SourceChangedSinceRead();
  }
  // The copy is written as a replacement of the backup name: a temporary
  // file that an interruption removes, given the old file's owner and mode,
  // synced and only then renamed over any earlier backup.
  Impl copy;
  copy.folder = folder;
  copy.ownsFolder = false;
  copy.name = backupName;
  copy.replacesExisting = true;
  copy.replaced = status;
  StepResult done = copy.CreateTemporary();
  if (done && !CopyContents(from, ::fileno(copy.stream), status.st_size)) {
    done = errno != 0 ? DestinationError(FailedStep::Backup)
                      : StepResult::Failed(FailureCause::Refused(
                            FailedFile::Destination, FailedStep::Backup, Refusal::SourceChanged));
  }
  CloseKeepingErrno(from);
  for (StepResult (Impl::*step)() : {&Impl::EndWriting, &Impl::SyncContents, &Impl::Place}) {
    if (done) done = (copy.*step)();
  }
  copy.Abort();
  if (done) return done;
  FailureCause cause = done.cause();
  cause.step = FailedStep::Backup;
  return StepResult::Failed(cause);
}

// Puts the finished hidden file in place. Where there was no destination, a
// file that has appeared there meanwhile is not replaced: the rename refuses
// to, or on a file system that cannot rename so, a link does, or last a look
// at the name just before the rename.
bool ReplacementFile::Impl::PlaceNamed() {
  const char* from = temporary.c_str();
  const char* to = name.c_str();
  if (replacesExisting) return ::renameat(folder, from, folder, to) == 0;
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(folder, from, folder, to, 0) == 0) return ::unlinkat(folder, from, 0) == 0;
  // EPERM: the file system has no hard links (the file is the user's own).
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  return RenameIfNameFree(folder, from, to);
}

StepResult ReplacementFile::Impl::EndWriting() {
  if (stream == nullptr) return StepResult::Failed(OutOfTurn(FailedStep::Write));
  // stdio can accept a write and lose it later; the error flag, the flush
  // and the close each get their say before the file is put in place. The
  // final owner and mode come once the contents are complete, before the
  // sync that makes them durable with the contents.
  const int fd = ::fileno(stream);
  StepResult written = StepResult::Done();
  if (std::ferror(stream) || std::fflush(stream) != 0) {
    written = DestinationError(FailedStep::Write);
  } else if (!SetFinalOwnershipAndMode(fd, replacesExisting, replaced, NewFileUmask())) {
    written = DestinationError(FailedStep::SetPermissions);
  } else {
    // Keep a descriptor of the new file beyond the stream's close, so that
    // the close is checked before the file is named: an unnamed file lives
    // only while a descriptor holds it, and the syncs need it.
    finished = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (finished < 0) written = DestinationError(FailedStep::Place);
  }
  std::FILE* closing = stream;
  stream = nullptr;
  // After an earlier failure the close's own error says less: it is not recorded.
  if (std::fclose(closing) != 0 && written) written = DestinationError(FailedStep::Write);
  if (!written) Abort();
  return written;
}

StepResult ReplacementFile::Impl::SyncContents() { return KeepIfSynced(SyncError(finished)); }

StepResult ReplacementFile::Impl::KeepIfSynced(int syncError) {
  if (syncError == 0) return StepResult::Done();
  errno = syncError;
  const StepResult failed = DestinationError(FailedStep::Sync);
  Abort();
  return failed;
}

StepResult ReplacementFile::Impl::Place() {
  StepResult placed = StepResult::Done();
  {
    const SignalsBlocked signalsBlocked;
    if (read && !StillAsRead(folder, name, *read)) {
      placed = SourceChangedSinceRead();
    } else if (unnamed ? PlaceUnnamed(finished) : PlaceNamed()) {
      ForgetTemporary();
    } else if (errno == EEXIST && !replacesExisting) {
      placed = StepResult::Failed(FailureCause::Refused(FailedFile::Destination, FailedStep::Place,
                                                        Refusal::DestinationAppeared));
    } else {
      placed = DestinationError(FailedStep::Place);
    }
  }
  if (!placed) {
    Abort();
    return placed;
  }
  unnamed = false;
  return placed;
}

// Makes the new name durable.
StepResult ReplacementFile::Impl::SyncFolder() { return EndFolderSync(FolderSyncError()); }

// A folder the user may write but not list is held by an O_PATH descriptor,
// which cannot be synced (EBADF): the names in it are made durable through
// the new file instead.
int ReplacementFile::Impl::FolderSyncError() const {
  const int error = SyncFolderItself();
  return error == EBADF ? SyncNameThroughFileSystem(finished) : error;
}

// Only a backup that is durable lets the new file take the name: otherwise
// a power cut could leave the new file without the old one beside it.
StepResult ReplacementFile::Impl::EndBackupSync(int error) {
  if (error == 0 || error == EINVAL || error == EOPNOTSUPP) return StepResult::Done();
  errno = error;
  const StepResult failed = DestinationError(FailedStep::Backup);
  Abort();
  return failed;
}

int ReplacementFile::Impl::SyncFolderItself() const { return ::fsync(folder) == 0 ? 0 : errno; }

// The new file is in place whatever the error: the step fails with a cause
// of its own, which tells that the file's name may not survive a power cut.
// A sync the file system does not offer (some FUSE file systems) is no
// failure.
StepResult ReplacementFile::Impl::EndFolderSync(int error) {
  CloseFinished();
  error = FolderSyncErrorOffered(error);
  if (error == 0) return StepResult::Done();
  return StepResult::Failed(
      FailureCause::FromErrno(FailedFile::Destination, FailedStep::SyncFolder, error));
}

void ReplacementFile::Impl::Abort() {
  if (stream != nullptr) {
    std::fclose(stream);
    stream = nullptr;
  }
  // Only a name this object created exclusively is ever removed.
  if (!temporary.empty()) {
    const int saved = errno;
    const SignalsBlocked signalsBlocked;
    ::unlinkat(folder, temporary.c_str(), 0);
    ForgetTemporary();
    errno = saved;
  }
  unnamed = false;
  CloseFinished();
}

void ReplacementFile::Impl::CloseFinished() {
  if (finished >= 0) CloseKeepingErrno(finished);
  finished = -1;
  CloseFolder();
}

void ReplacementFile::Impl::CloseFolder() {
  if (folder >= 0 && ownsFolder) CloseKeepingErrno(folder);
  folder = -1;
  ownsFolder = true;
}

mode_t ReplacementFile::Impl::NewFileUmask() const {
  if (replacesExisting) return 0;  // the replaced file's mode is kept
  return folders != nullptr ? folders->impl().Umask() : CurrentUmask();
}

}  // namespace korvane
