#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "conversion/posix_files.h"
#include "conversion/source_file.h"
#include "conversion/stream_buffers.h"

namespace korvane {
namespace {

StepResult SourceError() {
  return StepResult::Failed(FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, errno));
}

// Opens an existing regular file read-only and fills *status from the open
// descriptor; for anything else gives why.
Expected<int> OpenRegularForReading(const std::string& name, struct stat* status) {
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
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

}  // namespace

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

}  // namespace korvane
