// POSIX side of the platform file layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Takes a file's status without opening it, so that a device or FIFO is never
// opened (opening one can block or have side effects).
bool IsRegularFile(const std::string& name) {
  struct stat status;
  return ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Opens an existing regular file read-only and fills *status from the open
// descriptor; -1 for anything else.
int OpenRegularForReading(const std::string& name, struct stat* status) {
  if (!IsRegularFile(name)) return -1;
  // O_NONBLOCK: should the name be swapped for a FIFO after the check above,
  // the open must not hang; the fstat below then rejects it.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

// Links the open file `fd` into its folder as `name`, also a file opened
// without a name (through /proc, which needs no privilege, unlike
// AT_EMPTY_PATH). Fails with EEXIST where `name` is taken.
bool LinkDescriptor(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool ReadLink(const std::string& path, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Follows symbolic links from `destination` to the file that writing through
// it would reach. Sets *exists and *permissions for a regular file there.
// Fails for a loop, an unreadable step, or anything but a regular file.
bool ResolveDestination(const std::string& destination, std::string* target, bool* exists,
                        unsigned* permissions) {
  std::string path = destination;
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) return false;
      *target = path;
      *exists = false;
      return true;
    }
    if (S_ISLNK(status.st_mode)) {
      std::string link;
      if (!ReadLink(path, &link) || link.empty()) return false;
      path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
      continue;
    }
    if (!S_ISREG(status.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // A file the user may not write is not replaced either: renaming over
    // it would only need the folder's permission.
    if (::access(path.c_str(), W_OK) != 0) return false;
    *target = path;
    *exists = true;
    *permissions = status.st_mode & 0777;
    return true;
  }
  errno = ELOOP;
  return false;
}

// Asks the kernel to drop the cached pages of the file that is about to be
// replaced. Its contents on disk stay as they are until the rename; without
// this the new file needs a whole file's worth of fresh memory beside the
// old one's pages, where a truncating copy would reuse them. Only the cache
// is affected, so a file that cannot be opened is simply left alone.
void DropCachedPages(const std::string& name) {
  struct stat status;
  const int fd = OpenRegularForReading(name, &status);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Wraps a freshly created descriptor in a stream with the destination buffer.
std::FILE* OpenWriteStream(int fd) {
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) return nullptr;
  std::setvbuf(stream, DestinationStreamBuffer, _IOFBF, StreamBufferSize);
  return stream;
}

}  // namespace

std::int64_t GetFileLength(const std::string& name) {
  struct stat status;
  const int fd = OpenRegularForReading(name, &status);
  if (fd < 0) return -1;
  ::close(fd);
  return static_cast<std::int64_t>(status.st_size);
}

bool NameTheSameFile(const std::string& first, const std::string& second) {
  struct stat a;
  struct stat b;
  return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Stream OpenSourceStream(const std::string& name) {
  struct stat status;
  const int fd = OpenRegularForReading(name, &status);
  if (fd < 0) return nullptr;
  // The source is read front to back once; let the kernel read ahead.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    CloseKeepingErrno(fd);
    return nullptr;
  }
  std::setvbuf(stream, SourceStreamBuffer, _IOFBF, StreamBufferSize);
  return Stream(stream);
}

ReplacementFile::~ReplacementFile() { Abort(); }

bool ReplacementFile::Open(const std::string& destination) {
  Abort();
  const std::string base = BaseNameOf(destination);
  if (base.empty() || base == "." || base == "..") return false;
  if (!ResolveDestination(destination, &target_, &replaces_existing_, &permissions_)) {
    return false;
  }
  if (!CreateTemporary()) return false;
  if (replaces_existing_) DropCachedPages(target_);
  return true;
}

bool ReplacementFile::CreateTemporary() {
  // Mode 0666: the kernel applies the umask, as for any newly created file.
  const int fd = ::open(DirectoryOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  int descriptor = fd;
  unnamed_ = fd >= 0;
  // Linking an unnamed file needs /proc; without it (or where the file system
  // has no O_TMPFILE) fall back to an exclusively created hidden file.
  if (unnamed_ && ::access("/proc/self/fd", X_OK) != 0) {
    ::close(fd);
    unnamed_ = false;
  }
  if (!unnamed_) {
    descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
      temporary_ = TemporaryNameFor(target_);
      descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) {
      temporary_.clear();
      return false;
    }
  }
  if (replaces_existing_ && ::fchmod(descriptor, permissions_) != 0) {
    CloseKeepingErrno(descriptor);
    Abort();
    return false;
  }
  stream_ = OpenWriteStream(descriptor);
  if (stream_ == nullptr) {
    CloseKeepingErrno(descriptor);
    Abort();
    return false;
  }
  return true;
}

bool ReplacementFile::Reserve(std::int64_t bytes) {
  if (stream_ == nullptr) return false;
  if (::fallocate(::fileno(stream_), 0, 0, static_cast<off_t>(bytes)) == 0) return true;
  // Only a shortage of room (or a failing disk) counts now; anything else,
  // such as a file-size limit, is left for the writes to meet and report.
  return errno != ENOSPC && errno != EDQUOT && errno != EIO;
}

// Gives the unnamed file held by `fd` a hidden name in the target's folder.
bool ReplacementFile::LinkTemporary(int fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = TemporaryNameFor(target_);
    if (LinkDescriptor(fd, temporary_)) return true;
    if (errno != EEXIST) break;
  }
  temporary_.clear();
  return false;
}

// Puts the finished unnamed file held by `fd` in place. Where there is no
// destination yet it is linked straight under its name, so that nothing can
// be left behind; otherwise it gets a hidden name, renamed over the
// destination at once.
bool ReplacementFile::PlaceUnnamed(int fd) {
  if (!replaces_existing_) {
    if (LinkDescriptor(fd, target_)) return true;
    if (errno != EEXIST) return false;
  }
  return LinkTemporary(fd) && ::rename(temporary_.c_str(), target_.c_str()) == 0;
}

bool ReplacementFile::Commit() {
  if (stream_ == nullptr) return false;
  // stdio can accept a write and lose it later; the error flag, the flush,
  // the sync and the close each get their say before the file is put in place.
  bool written =
      !std::ferror(stream_) && std::fflush(stream_) == 0 && ::fsync(::fileno(stream_)) == 0;
  // An unnamed file lives only while a descriptor holds it: keep one beyond
  // the stream's close, so that the close is checked before the file is named.
  int held = -1;
  if (written && unnamed_) {
    held = ::fcntl(::fileno(stream_), F_DUPFD_CLOEXEC, 0);
    written = held >= 0;
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0) written = false;
  const bool placed = written && (unnamed_ ? PlaceUnnamed(held)
                                           : ::rename(temporary_.c_str(), target_.c_str()) == 0);
  if (held >= 0) ::close(held);
  if (!placed) {
    Abort();
    return false;
  }
  temporary_.clear();
  unnamed_ = false;
  // Make the new name durable. The new file is already in place, so a
  // failure here is no reason to report the conversion as failed.
  const int folder = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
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
    ::unlink(temporary_.c_str());
    errno = saved;
    temporary_.clear();
  }
  unnamed_ = false;
}

}  // namespace korvane
