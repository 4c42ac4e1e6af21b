#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "conversion/posix_files.h"
#include "conversion/source_file.h"
#include "conversion/stream_buffers.h"

namespace korvane {
namespace {

StepResult SourceError() {
  return StepResult::Failed(FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, errno));
}

// Opens `name` read-only with `flags`, and without updating its time of
// last access where `untouched` asks for that and the system allows it:
// O_NOATIME is the file owner's (or CAP_FOWNER's) alone, and anyone else
// gets EPERM, after which the file is opened as usual.
int OpenForReading(const std::string& name, int flags, bool untouched) {
  if (untouched) {
    const int fd = ::open(name.c_str(), flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
  }
  return ::open(name.c_str(), flags);
}

// Opens an existing regular file read-only (`untouched`: see
// OpenForReading) and fills *status from the open descriptor; for anything
// else gives why.
Expected<int> OpenRegularForReading(const std::string& name, struct stat* status,
                                    bool untouched = false) {
  const auto notRegular = [status] {
    return StepResult::Failed(FailureCause::Refused(FailedFile::Source, FailedStep::Open,
                                                    NotRegularFile(status->st_mode)));
  };
  // The status is taken without opening the file, so that a device or FIFO
  // is never opened (opening one can block or have side effects).
  if (::stat(name.c_str(), status) != 0) return SourceError();
  if (!S_ISREG(status->st_mode)) return notRegular();
  // O_NONBLOCK: should the name be swapped for a FIFO after the check above,
  // the open must not hang; the fstat below then rejects it.
  const int fd = OpenForReading(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, untouched);
  if (fd < 0) return SourceError();
  if (::fstat(fd, status) != 0) {
    CloseKeepingErrno(fd);
    return SourceError();
  }
  if (!S_ISREG(status->st_mode)) {
    ::close(fd);
    return notRegular();
  }
  return fd;
}

// True where a lease on a file of the file system that the open file `fd`
// is on is broken by every program that writes the file. On a FUSE or
// network file system a writer on another machine, or in the program
// serving it, never meets the kernel's lease; on overlayfs one writing the
// layer below does not either.
bool LeaseSeesEveryWriter(int fd) {
  struct statfs fileSystem;
  if (::fstatfs(fd, &fileSystem) != 0) return false;
  switch (static_cast<std::uint32_t>(fileSystem.f_type)) {
    case FUSE_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
      return false;
    default:
      return true;
  }
}

}  // namespace

StepResult ReadLease::Take(std::FILE* stream) {
  const int fd = ::fileno(stream);
  if (!LeaseSeesEveryWriter(fd)) return StepResult::Done();
  // A break is told by a signal, SIGIO unless another is chosen, whose
  // default ends the process. SIGURG's default is to ignore it: the kernel
  // drops it, no handler is needed, and the break is seen by asking
  // (Unbroken).
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return StepResult::Done();
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    descriptor_ = fd;
    return StepResult::Done();
  }
  if (errno == EAGAIN) {
    return StepResult::Failed(
        FailureCause::Refused(FailedFile::Source, FailedStep::Open, Refusal::HeldForWriting));
  }
  // Not the owner, without CAP_LEASE (EACCES), or leases switched off or
  // not offered by the file system: read without one.
  return StepResult::Done();
}

bool ReadLease::Unbroken() const {
  return descriptor_ < 0 || ::fcntl(descriptor_, F_GETLEASE) == F_RDLCK;
}

void ReadLease::Release() {
  if (descriptor_ < 0) return;
  ::fcntl(descriptor_, F_SETLEASE, F_UNLCK);
  descriptor_ = -1;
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
  const Expected<int> fd = OpenRegularForReading(name, &status);
  if (!fd) return -1;
  ::close(*fd);
  return static_cast<std::int64_t>(status.st_size);
}

bool IdentifyFile(const std::string& name, FileIdentity* identity) {
  struct stat status;
  if (::stat(name.c_str(), &status) != 0) return false;
  *identity = IdentityOf(status);
  return true;
}

Expected<Stream> OpenSourceStream(const std::string& name) {
  struct stat status;
  const Expected<int> fd = OpenRegularForReading(name, &status);
  if (!fd) return fd.result();
  // The source is read front to back once; let the kernel read ahead.
  ::posix_fadvise(*fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::FILE* stream = ::fdopen(*fd, "rb");
  if (stream == nullptr) {
    const StepResult failed = SourceError();
    CloseKeepingErrno(*fd);
    return failed;
  }
  std::setvbuf(stream, SourceStreamBuffer, _IOFBF, StreamBufferSize);
  return Stream(stream);
}

StepResult ReadFileHead(const std::string& name, unsigned char* head, std::size_t capacity,
                        std::size_t* headLength, std::int64_t* length) {
  struct stat status;
  const Expected<int> fd = OpenRegularForReading(name, &status, true);
  if (!fd) return fd.result();
  *length = static_cast<std::int64_t>(status.st_size);
  *headLength = 0;
  while (*headLength < capacity) {
    const ssize_t got = ::read(*fd, head + *headLength, capacity - *headLength);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const StepResult failed =
          StepResult::Failed(FailureCause::FromErrno(FailedFile::Source, FailedStep::Read, errno));
      ::close(*fd);
      return failed;
    }
    *headLength += static_cast<std::size_t>(got);
  }
  ::close(*fd);
  return StepResult::Done();
}

}  // namespace korvane
