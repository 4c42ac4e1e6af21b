// POSIX side of the platform file layer.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "conversion/file_names.h"
#include "conversion/platform_file.h"

namespace korvane {
namespace {

// Stream buffers. stdio's default (one file-system block) would cost a system
// call for every record or two; a large fixed buffer keeps the copy close to
// the speed of a plain file copy while memory stays the same for any file size.
constexpr std::size_t StreamBufferSize = std::size_t{256} * 1024;
char SourceStreamBuffer[StreamBufferSize];
char DestinationStreamBuffer[StreamBufferSize];

// Symbolic links followed before a destination counts as a loop (as the kernel).
constexpr int MaxLinkHops = 40;

int CloseKeepingErrno(int fd) {
  const int saved = errno;
  const int result = ::close(fd);
  errno = saved;
  return result;
}

// The refusal for a file of type `mode` where a regular file is wanted.
Refusal NotRegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return Refusal::IsFolder;
  if (S_ISFIFO(mode)) return Refusal::IsFifo;
  if (S_ISSOCK(mode)) return Refusal::IsSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return Refusal::IsDevice;
  return Refusal::NotRegularFile;
}

// Opens an existing regular file read-only and fills *status from the open
// descriptor; -1 for anything else, with the cause in *cause.
int OpenRegularForReading(const std::string& name, struct stat* status, FailureCause* cause) {
  const auto fail = [cause](const FailureCause& why) {
    *cause = why;
    return -1;
  };
  const auto systemError = [&] {
    return fail(FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, errno));
  };
  const auto notRegular = [&] {
    return fail(FailureCause::Refused(FailedFile::Source, FailedStep::Open,
                                      NotRegularFile(status->st_mode)));
  };
  // The status is taken without opening the file, so that a device or FIFO
  // is never opened (opening one can block or have side effects).
  if (::stat(name.c_str(), status) != 0) return systemError();
  if (!S_ISREG(status->st_mode)) return notRegular();
  // O_NONBLOCK: should the name be swapped for a FIFO after the check above,
  // the open must not hang; the fstat below then rejects it.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemError();
  if (::fstat(fd, status) != 0) {
    CloseKeepingErrno(fd);
    return systemError();
  }
  if (!S_ISREG(status->st_mode)) {
    ::close(fd);
    return notRegular();
  }
  return fd;
}

// Links the open file `fd` into `folder` as `name`, also a file opened without
// a name (through /proc, which needs no privilege, unlike AT_EMPTY_PATH).
// Fails with EEXIST where `name` is taken.
bool LinkDescriptor(int fd, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool ReadLink(int folder, const std::string& name, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Opens the folder `name` inside the open folder `base` (AT_FDCWD for the
// working folder). A folder that may be written and searched but not listed
// is held by an O_PATH descriptor, which serves for everything but syncing
// it. With `flags` O_NOFOLLOW a link is not followed: the open fails (ELOOP
// or ENOTDIR). Returns -1 on failure.
int OpenFolderAt(int base, const char* name, int flags) {
  int fd = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd < 0 && errno == EACCES)
    fd = ::openat(base, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
  return fd;
}

// In a sticky, world-writable folder (such as /tmp) anyone may plant a link,
// so one is followed only when it belongs to the user or to the folder's
// owner: the kernel's rule for such folders, applied whether or not the
// system has it switched on.
bool MayFollowLink(int folder, const struct stat& link) {
  struct stat status;
  if (::fstat(folder, &status) != 0) return false;
  const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

// Pushes the components of `path` onto `pending` so that the first is on top.
void PushComponents(const std::string& path, std::vector<std::string>* pending) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }
  pending->insert(pending->end(), components.rbegin(), components.rend());
}

// Opens the folder `path` (relative to the open folder `base` when `path` is
// relative) one component at a time, so that every symbolic link on the way
// is met in the open folder that holds it and followed only where
// MayFollowLink allows; the kernel would check only the last one. A link's
// target is walked the same way. Each link followed takes one of
// *linksLeft; none left counts as a loop. Returns -1 on failure, with errno
// set, or *refusal where a link was not followed.
int OpenFolder(int base, const std::string& path, int* linksLeft, Refusal* refusal) {
  const bool absolute = !path.empty() && path[0] == '/';
  int current = absolute ? OpenFolderAt(AT_FDCWD, "/", 0) : OpenFolderAt(base, ".", 0);
  std::vector<std::string> pending;
  PushComponents(path, &pending);
  while (current >= 0 && !pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    int next = OpenFolderAt(current, part.c_str(), O_NOFOLLOW);
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat status;
      std::string target;
      if (::fstatat(current, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode) && --*linksLeft >= 0) {
        if (!MayFollowLink(current, status)) {
          *refusal = Refusal::UntrustedLink;
        } else if (ReadLink(current, part, &target) && !target.empty()) {
          PushComponents(target, &pending);
          if (target[0] != '/') continue;  // walked on from the folder holding the link
          next = OpenFolderAt(AT_FDCWD, "/", 0);
        }
      }
    }
    CloseKeepingErrno(current);
    current = next;
  }
  return current;
}

// Opens the folder that holds `path`, as OpenFolder.
int OpenFolderOf(int base, const std::string& path, int* linksLeft, Refusal* refusal) {
  return OpenFolder(base, DirectoryOf(path), linksLeft, refusal);
}

// A name that can stand for a file inside a folder.
bool IsFileName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Where the destination finally is: an open folder and a name in it.
struct ResolvedDestination {
  int folder = -1;
  std::string name;
  bool exists = false;
  struct stat status {};
  bool ownsFolder = true;  // false for a folder a DestinationFolders holds
};

// Follows symbolic links from `destination` to the file that writing through
// it would reach, working from the open folder of each link so that every
// step reads what the last one saw. On success the result holds the final
// folder open (the caller closes it) and, for an existing regular file, its
// status. Fails, holding nothing and with the reason in *cause, for a loop,
// a link that leads nowhere (a dangling one, as writing through it would
// create a file wherever it points; with `dangling` Accepted it resolves to
// where it points), a link planted in a shared folder, anything but a
// regular file, or a file the user may not write. With `folders`, the
// folder the name is in is taken from there (and not closed).
enum class DanglingLinks { Refused, Accepted };
bool ResolveDestination(const std::string& destination, ResolvedDestination* resolved,
                        FailureCause* cause, DanglingLinks dangling = DanglingLinks::Refused,
                        DestinationFolders* folders = nullptr) {
  int linksLeft = MaxLinkHops;
  Refusal refusal = Refusal::None;
  bool keptByFolders = false;
  int folder = folders != nullptr
                   ? folders->Open(DirectoryOf(destination), &linksLeft, &refusal, &keptByFolders)
                   : OpenFolderOf(AT_FDCWD, destination, &linksLeft, &refusal);
  bool ownsFolder = !keptByFolders;
  std::string name = BaseNameOf(destination);
  bool throughLink = false;
  while (folder >= 0) {
    if (!IsFileName(name)) {
      // "", "dir/", "." and ".." name no file that could be written.
      errno = ENOENT;
      if (!destination.empty()) refusal = Refusal::IsFolder;
      break;
    }
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || (throughLink && dangling == DanglingLinks::Refused)) break;
      *resolved = {folder, name, false, {}, ownsFolder};
      return true;
    }
    if (S_ISLNK(status.st_mode)) {
      std::string link;
      if (--linksLeft < 0) {
        errno = ELOOP;
        break;
      }
      if (!MayFollowLink(folder, status)) {
        refusal = Refusal::UntrustedLink;
        break;
      }
      if (!ReadLink(folder, name, &link)) break;
      const int next = OpenFolderOf(folder, link, &linksLeft, &refusal);
      if (ownsFolder) CloseKeepingErrno(folder);
      folder = next;
      ownsFolder = true;
      name = BaseNameOf(link);
      throughLink = true;
      continue;
    }
    if (!S_ISREG(status.st_mode)) {
      refusal = NotRegularFile(status.st_mode);
      break;
    }
    // A file the user may not write is not replaced either: renaming over
    // it would only need the folder's permission.
    if (::faccessat(folder, name.c_str(), W_OK, 0) != 0) break;
    *resolved = {folder, name, true, status, ownsFolder};
    return true;
  }
  const int error = errno;
  if (folder >= 0 && ownsFolder) CloseKeepingErrno(folder);
  // Through a link, a file or folder that is not there makes the link dangle.
  if (refusal == Refusal::None && throughLink && error == ENOENT) refusal = Refusal::DanglingLink;
  *cause = refusal != Refusal::None
               ? FailureCause::Refused(FailedFile::Destination, FailedStep::Resolve, refusal)
               : FailureCause::FromErrno(FailedFile::Destination, FailedStep::Resolve, error);
  return false;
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

// The named temporary files of the replacements in progress, for
// RemovePendingTemporaryFile, which may run in a signal handler: a fixed
// table with room for a whole group committed together, each entry a folder
// descriptor and a fixed buffer, published by a flag written last. Entries
// are taken and given back with signals blocked, on one thread.
struct PendingTemporary {
  volatile std::sig_atomic_t folder = -1;
  char name[NAME_MAX + 1];
  volatile std::sig_atomic_t named = 0;
};
PendingTemporary Pending[2 * MaxReplacementsTogether];

// Records `name` in `folder` in a free entry and returns its index, or -1
// when every entry is taken.
int PublishPending(int folder, const std::string& name) {
  for (std::size_t slot = 0; slot < std::size(Pending); ++slot) {
    PendingTemporary& entry = Pending[slot];
    if (entry.named != 0) continue;
    name.copy(entry.name, sizeof entry.name - 1);
    entry.name[std::min(name.size(), sizeof entry.name - 1)] = '\0';
    entry.folder = folder;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    entry.named = 1;
    return static_cast<int>(slot);
  }
  return -1;
}

void WithdrawPending(int slot) {
  if (slot >= 0) Pending[slot].named = 0;
}

// Blocks every signal that can be blocked while it lives, so that a
// handler never runs between creating, renaming or removing the temporary
// file's name and recording it for RemovePendingTemporaryFile: the handler
// always sees the name that is really there. Within another one (a whole
// group's names put in place at once) it costs no call.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    if (depth_++ > 0) return;
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() {
    if (--depth_ > 0) return;
    const int saved = errno;
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  static thread_local int depth_;  // the blocks alive on this thread
  sigset_t previous_;
};
thread_local int SignalsBlocked::depth_ = 0;

// The process's umask, read without changing it where the system shows it
// (setting it, even for an instant, would touch files other threads create).
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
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

// Whether /proc is there to name an unnamed file by (LinkDescriptor).
bool ProcessFilesShown() { return ::access("/proc/self/fd", X_OK) == 0; }

// Folders walked once are kept open for this many folders at most; any
// further one is walked for each file, as without sharing.
constexpr std::size_t MaxSharedFolders = 16;

}  // namespace

DestinationFolders::~DestinationFolders() {
  for (const auto& folder : folders_) CloseKeepingErrno(folder.second.descriptor);
}

int DestinationFolders::Open(const std::string& path, int* linksLeft, Refusal* refusal,
                             bool* kept) {
  const auto known = folders_.find(path);
  *kept = true;
  if (known != folders_.end()) {
    *linksLeft -= known->second.linksFollowed;
    return known->second.descriptor;
  }
  const int before = *linksLeft;
  const int folder = OpenFolder(AT_FDCWD, path, linksLeft, refusal);
  *kept = folder >= 0 && folders_.size() < MaxSharedFolders;
  if (*kept) folders_.emplace(path, Folder{folder, before - *linksLeft});
  return folder;
}

mode_t DestinationFolders::Umask() {
  if (umask_ < 0) umask_ = static_cast<int>(CurrentUmask());
  return static_cast<mode_t>(umask_);
}

bool DestinationFolders::UnnamedFilesNameable() {
  if (nameable_ < 0) nameable_ = ProcessFilesShown() ? 1 : 0;
  return nameable_ == 1;
}

void ReserveStandardDescriptors() {
  // In order, so that each open takes the lowest free number: the one closed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;  // nothing to put there; the program goes on as it can
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void ReportFileSizeLimitAsWriteFailure() { ::signal(SIGXFSZ, SIG_IGN); }

bool CreateFolder(const std::string& path, FailureCause* cause) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  int linksLeft = MaxLinkHops;
  Refusal refusal = Refusal::None;
  const int parent = OpenFolderOf(AT_FDCWD, folder, &linksLeft, &refusal);
  const bool created = parent >= 0 && ::mkdirat(parent, BaseNameOf(folder).c_str(), 0777) == 0;
  const int error = errno;
  // The new folder's name must be durable before any output placed in it
  // is reported: a power cut would otherwise take the folder and the
  // outputs with it. As for a destination's folder, a sync the file system
  // refuses is not a failure.
  if (created) ::fsync(parent);
  if (parent >= 0) ::close(parent);
  if (created) return true;
  *cause = refusal != Refusal::None
               ? FailureCause::Refused(FailedFile::Destination, FailedStep::Create, refusal)
               : FailureCause::FromErrno(FailedFile::Destination, FailedStep::Create, error);
  return false;
}

void RemovePendingTemporaryFile() {
  for (PendingTemporary& entry : Pending) {
    if (entry.named == 0) continue;
    entry.named = 0;
    ::unlinkat(entry.folder, entry.name, 0);
  }
}

bool DescribeOpenFile(std::FILE* stream, OpenFileState* state) {
  struct stat status;
  if (::fstat(::fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  state->identity = IdentityOf(status);
  state->length = static_cast<std::int64_t>(status.st_size);
  state->writtenSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  state->writtenNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return true;
}

std::int64_t GetFileLength(const std::string& name) {
  struct stat status;
  FailureCause ignored;
  const int fd = OpenRegularForReading(name, &status, &ignored);
  if (fd < 0) return -1;
  ::close(fd);
  return static_cast<std::int64_t>(status.st_size);
}

bool IdentifyFile(const std::string& name, FileIdentity* identity) {
  struct stat status;
  if (::stat(name.c_str(), &status) != 0) return false;
  *identity = IdentityOf(status);
  return true;
}

Stream OpenSourceStream(const std::string& name, FailureCause* cause) {
  struct stat status;
  FailureCause unasked;
  if (cause == nullptr) cause = &unasked;
  const int fd = OpenRegularForReading(name, &status, cause);
  if (fd < 0) return nullptr;
  // The source is read front to back once; let the kernel read ahead.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    *cause = FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, errno);
    CloseKeepingErrno(fd);
    return nullptr;
  }
  std::setvbuf(stream, SourceStreamBuffer, _IOFBF, StreamBufferSize);
  return Stream(stream);
}

bool LocateDestination(const std::string& destination, DestinationPlace* place,
                       DestinationFolders& folders) {
  ResolvedDestination resolved;
  FailureCause unasked;
  if (!ResolveDestination(destination, &resolved, &unasked, DanglingLinks::Accepted, &folders)) {
    return false;
  }
  struct stat folder;
  const bool located = ::fstat(resolved.folder, &folder) == 0;
  if (resolved.ownsFolder) CloseKeepingErrno(resolved.folder);
  if (!located) return false;
  place->where =
      std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + resolved.name;
  place->exists = resolved.exists;
  if (resolved.exists) place->file = IdentityOf(resolved.status);
  return true;
}

ReplacementFile::~ReplacementFile() { Abort(); }

bool ReplacementFile::Fail(const FailureCause& cause) {
  failure_ = cause;
  return false;
}

bool ReplacementFile::Check(bool succeeded, FailedStep step) {
  if (!succeeded) failure_ = FailureCause::FromErrno(FailedFile::Destination, step, errno);
  return succeeded;
}

bool ReplacementFile::Open(const std::string& destination) {
  return Resolve(destination) && Create();
}

bool ReplacementFile::Resolve(const std::string& destination) {
  Abort();
  failure_ = FailureCause();
  ResolvedDestination resolved;
  if (!ResolveDestination(destination, &resolved, &failure_, DanglingLinks::Refused, folders_)) {
    return false;
  }
  folder_ = resolved.folder;
  ownsFolder_ = resolved.ownsFolder;
  name_ = resolved.name;
  replacesExisting_ = resolved.exists;
  replaced_ = resolved.status;
  replacedIdentity_ = IdentityOf(resolved.status);
  return true;
}

bool ReplacementFile::ReplacedIdentity(FileIdentity* identity) const {
  if (folder_ < 0 || !replacesExisting_) return false;
  *identity = replacedIdentity_;
  return true;
}

bool ReplacementFile::Create() {
  if (folder_ < 0 || stream_ != nullptr) return false;
  if (!CreateTemporary()) return false;
  if (replacesExisting_) DropCachedPages(folder_, name_);
  return true;
}

bool ReplacementFile::CreateTemporary() {
  // Mode 0600 while the file is written: only the user may open it (as the
  // hidden one has a name, anyone allowed into the folder could otherwise
  // read contents meant for a private destination). Commit gives it its
  // final mode.
  const int fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  int descriptor = fd;
  unnamed_ = fd >= 0;
  // Linking an unnamed file needs /proc; without it (or where the file system
  // has no O_TMPFILE) fall back to an exclusively created hidden file.
  if (unnamed_ && !(folders_ != nullptr ? folders_->UnnamedFilesNameable() : ProcessFilesShown())) {
    ::close(fd);
    unnamed_ = false;
  }
  if (!unnamed_) {
    descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
      const std::string candidate = TemporaryNameFor(name_);
      const SignalsBlocked signalsBlocked;
      descriptor = ::openat(folder_, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (descriptor < 0) {
        if (errno != EEXIST) break;
      } else if (!SetTemporary(candidate)) {
        // No room to record it for an interruption to remove: not kept.
        ::unlinkat(folder_, candidate.c_str(), 0);
        ::close(descriptor);
        descriptor = -1;
        errno = EMFILE;
        break;
      }
    }
    if (!Check(descriptor >= 0, FailedStep::Create)) {
      Abort();
      return false;
    }
  }
  stream_ = OpenWriteStream(descriptor);
  if (!Check(stream_ != nullptr, FailedStep::Create)) {
    CloseKeepingErrno(descriptor);
    Abort();
    return false;
  }
  return true;
}

bool ReplacementFile::SetTemporary(const std::string& name) {
  pendingSlot_ = PublishPending(folder_, name);
  if (pendingSlot_ < 0) return false;
  temporary_ = name;
  return true;
}

void ReplacementFile::ForgetTemporary() {
  WithdrawPending(pendingSlot_);
  pendingSlot_ = -1;
  temporary_.clear();
}

// True when a file of `bytes` bytes would pass the process's file-size
// limit (ulimit -f).
bool PassesFileSizeLimit(std::int64_t bytes) {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         static_cast<std::uint64_t>(bytes) > static_cast<std::uint64_t>(limit.rlim_cur);
}

bool ReplacementFile::Reserve(std::int64_t bytes) {
  if (stream_ == nullptr) return false;
  if (::fallocate(::fileno(stream_), 0, 0, static_cast<off_t>(bytes)) == 0) return true;
  // Only a shortage of room, a file-size limit the file would pass (EFBIG)
  // or a failing disk counts; a file system that cannot reserve leaves any
  // shortage for the writes to meet and report.
  if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG && errno != EIO) return true;
  if (errno == EFBIG && PassesFileSizeLimit(bytes)) {
    return Fail(FailureCause::Refused(FailedFile::Destination, FailedStep::Reserve,
                                      Refusal::FileSizeLimit));
  }
  return Check(false, FailedStep::Reserve);
}

// Gives the unnamed file held by `fd` a hidden name in the destination's folder.
bool ReplacementFile::LinkTemporary(int fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryNameFor(name_);
    if (LinkDescriptor(fd, folder_, candidate)) {
      if (SetTemporary(candidate)) return true;
      ::unlinkat(folder_, candidate.c_str(), 0);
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
bool ReplacementFile::PlaceUnnamed(int fd) {
  if (!replacesExisting_) return LinkDescriptor(fd, folder_, name_);
  return LinkTemporary(fd) && ::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) == 0;
}

// Puts the finished hidden file in place. Where there was no destination, a
// file that has appeared there meanwhile is not replaced: the rename refuses
// to (or, on a file system that cannot rename so, a link does).
bool ReplacementFile::PlaceNamed() {
  const char* from = temporary_.c_str();
  const char* to = name_.c_str();
  if (replacesExisting_) return ::renameat(folder_, from, folder_, to) == 0;
  if (::renameat2(folder_, from, folder_, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return ::linkat(folder_, from, folder_, to, 0) == 0 && ::unlinkat(folder_, from, 0) == 0;
}

bool ReplacementFile::Finish() {
  if (stream_ == nullptr) return false;
  // stdio can accept a write and lose it later; the error flag, the flush
  // and the close each get their say before the file is put in place. The
  // final owner and mode come once the contents are complete, before the
  // sync that makes them durable with the contents.
  const int fd = ::fileno(stream_);
  bool written = Check(!std::ferror(stream_) && std::fflush(stream_) == 0, FailedStep::Write) &&
                 Check(SetFinalOwnershipAndMode(fd, replacesExisting_, replaced_, NewFileUmask()),
                       FailedStep::Finish);
  // Keep a descriptor of the new file beyond the stream's close, so that the
  // close is checked before the file is named: an unnamed file lives only
  // while a descriptor holds it, and the syncs need it.
  if (written) {
    finished_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    written = Check(finished_ >= 0, FailedStep::Place);
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  // After an earlier failure the close's own error says less: it is not recorded.
  if (std::fclose(stream) != 0 && written) written = Check(false, FailedStep::Write);
  if (!written) Abort();
  return written;
}

namespace {

// 0 once the contents of the open file `fd` are durable, else the error.
int SyncError(int fd) {
  if (::fsync(fd) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

}  // namespace

bool ReplacementFile::SyncContents() { return KeepIfSynced(SyncError(finished_)); }

bool ReplacementFile::KeepIfSynced(int syncError) {
  if (syncError == 0) return true;
  errno = syncError;
  Check(false, FailedStep::Sync);
  Abort();
  return false;
}

bool ReplacementFile::Place() {
  bool placed = false;
  {
    const SignalsBlocked signalsBlocked;
    placed = unnamed_ ? PlaceUnnamed(finished_) : PlaceNamed();
    if (placed) {
      ForgetTemporary();
    } else if (errno == EEXIST && !replacesExisting_) {
      Fail(FailureCause::Refused(FailedFile::Destination, FailedStep::Place,
                                 Refusal::DestinationAppeared));
    } else {
      Check(false, FailedStep::Place);
    }
  }
  if (!placed) {
    Abort();
    return false;
  }
  unnamed_ = false;
  return true;
}

// Makes the new name durable. A folder the user may write but not list is
// held by an O_PATH descriptor, which cannot be synced (EBADF): its whole
// file system is synced instead, through the new file. The new file is
// already in place, so a failure here is no reason to report the
// conversion as failed.
void ReplacementFile::SyncFolder() {
  if (::fsync(folder_) != 0 && errno == EBADF) ::syncfs(finished_);
  CloseFinished();
}

bool ReplacementFile::Commit() {
  if (!Finish() || !SyncContents() || !Place()) return false;
  SyncFolder();
  return true;
}

void ReplacementFile::Abort() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  // Only a name this object created exclusively is ever removed.
  if (!temporary_.empty()) {
    const int saved = errno;
    const SignalsBlocked signalsBlocked;
    ::unlinkat(folder_, temporary_.c_str(), 0);
    ForgetTemporary();
    errno = saved;
  }
  unnamed_ = false;
  CloseFinished();
}

void ReplacementFile::CloseFinished() {
  if (finished_ >= 0) CloseKeepingErrno(finished_);
  finished_ = -1;
  CloseFolder();
}

void ReplacementFile::CloseFolder() {
  if (folder_ >= 0 && ownsFolder_) CloseKeepingErrno(folder_);
  folder_ = -1;
  ownsFolder_ = true;
}

mode_t ReplacementFile::NewFileUmask() const {
  if (replacesExisting_) return 0;  // the replaced file's mode is kept
  return folders_ != nullptr ? folders_->Umask() : CurrentUmask();
}

namespace {

// The device (file system) and inode of the open file `fd`; false when
// its status cannot be taken.
bool IdentifyOpenFile(int fd, FileIdentity* identity) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  *identity = {static_cast<std::uint64_t>(status.st_dev),
               static_cast<std::uint64_t>(status.st_ino)};
  return true;
}

// True when a sync of the whole file system that the open file `fd` is on
// makes the data of every file on it durable. A FUSE file system's is not:
// it hands the files' data to the program serving it, but never asks that
// program to make it durable, as a sync of each file does.
bool FileSystemSyncIsDurable(int fd) {
  struct statfs fileSystem;
  return ::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type != FUSE_SUPER_MAGIC;
}

}  // namespace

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
  std::vector<FileIdentity> identities(count);
  std::vector<bool> known(count);
  std::vector<bool> done(count);
  for (std::size_t i = 0; i < count; ++i) {
    known[i] = IdentifyOpenFile(files[i]->finished_, &identities[i]);
  }
  for (std::size_t first = 0; first < count; ++first) {
    if (done[first]) continue;
    const int firstFile = files[first]->finished_;
    const bool together =
        count > 1 && known[first] && FileSystemSyncIsDurable(firstFile) && ::syncfs(firstFile) == 0;
    for (std::size_t i = first; i < count; ++i) {
      const bool sameDevice = i == first || (known[first] && known[i] &&
                                             identities[i].device == identities[first].device);
      if (done[i] || !sameDevice) continue;
      syncErrors[i] = together ? 0 : SyncError(files[i]->finished_);
      done[i] = true;
    }
  }
}

// Syncs each folder of the placed `files` once, through the first file
// placed in it, and lets go of every placed file.
void ReplacementFile::SyncFoldersOnce(ReplacementFile* const* files, std::size_t count,
                                      const bool* placed) {
  std::vector<FileIdentity> synced;
  std::vector<int> syncedShared;  // folders held for many files, by descriptor
  for (std::size_t i = 0; i < count; ++i) {
    if (!placed[i]) continue;
    const int descriptor = files[i]->folder_;
    const bool shared = !files[i]->ownsFolder_;
    if (shared &&
        std::find(syncedShared.begin(), syncedShared.end(), descriptor) != syncedShared.end()) {
      files[i]->CloseFinished();
      continue;
    }
    if (shared) syncedShared.push_back(descriptor);
    FileIdentity folder;
    const bool known = IdentifyOpenFile(files[i]->folder_, &folder);
    const auto same = [&](const FileIdentity& other) {
      return !(other < folder) && !(folder < other);
    };
    if (known && std::any_of(synced.begin(), synced.end(), same)) {
      files[i]->CloseFinished();
      continue;
    }
    files[i]->SyncFolder();
    if (known) synced.push_back(folder);
  }
}

void PlaceSynced(ReplacementFile* const* files, std::size_t count, const int* syncErrors,
                 bool* committed) {
  for (std::size_t i = 0; i < count; ++i) {
    committed[i] = files[i]->KeepIfSynced(syncErrors[i]);
  }
  {
    // Blocked once for the group rather than for each name placed: an
    // interruption meanwhile is handled once the names are in place.
    const SignalsBlocked signalsBlocked;
    for (std::size_t i = 0; i < count; ++i) {
      if (committed[i]) committed[i] = files[i]->Place();
    }
  }
  ReplacementFile::SyncFoldersOnce(files, count, committed);
}

}  // namespace korvane
