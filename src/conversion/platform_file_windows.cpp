// Windows side of the platform file layer. Names arrive as UTF-8 and go to
// the wide-character API, so that any name Windows allows works.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "conversion/file_names.h"
#include "conversion/platform_file.h"

namespace korvane {
namespace {

// Stream buffers, as on POSIX: few system calls, memory fixed.
constexpr std::size_t StreamBufferSize = std::size_t{256} * 1024;
char SourceStreamBuffer[StreamBufferSize];
char DestinationStreamBuffer[StreamBufferSize];

// Others may go on reading, writing, renaming or deleting what we read.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Gives a path of MAX_PATH characters or more the "\\?\" form, in which the
// wide API takes paths of any length: made absolute first (that form takes
// no relative names, "." or "..", nor forward slashes). Shorter paths stay as
// they are, so that the usual name rules (trailing dots and spaces) apply.
std::wstring WithLongPathPrefix(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

}  // namespace

bool WideFileName(const std::string& utf8, std::wstring* wide) {
  if (utf8.empty()) return false;
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return false;
  wide->assign(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                            static_cast<int>(utf8.size()), &(*wide)[0], length) != length) {
    return false;
  }
  *wide = WithLongPathPrefix(*wide);
  return true;
}

namespace {

std::string Narrow(const std::wstring& wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length,
                          nullptr, nullptr);
  }
  return utf8;
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// Opens an existing file; `access` 0 only asks about it. Directories open too
// (FILE_FLAG_BACKUP_SEMANTICS), so that callers can tell them apart.
HANDLE OpenExisting(const std::string& name, DWORD access) {
  std::wstring wide;
  if (!WideFileName(name, &wide)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(wide.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A file on disk that is not a folder: the only kind that has a length.
bool IsRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  return ::GetFileType(handle) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The refusal for the open file `handle`, which is not a regular file.
Refusal NotRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Refusal::IsFolder;
  }
  return ::GetFileType(handle) == FILE_TYPE_CHAR ? Refusal::IsDevice : Refusal::NotRegularFile;
}

// Wraps `handle` in a binary stream with `buffer`; takes the handle over.
std::FILE* StreamOver(Handle& handle, int flags, const char* mode, char* buffer) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags | _O_BINARY);
  if (fd < 0) return nullptr;
  handle.release();
  std::FILE* stream = ::_fdopen(fd, mode);
  if (stream == nullptr) {
    ::_close(fd);
    return nullptr;
  }
  std::setvbuf(stream, buffer, _IOFBF, StreamBufferSize);
  return stream;
}

// The path a handle finally leads to (links followed), in a form the wide
// API takes back; empty when it cannot be had.
std::string FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), 0);
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      return Narrow(path);
    }
    path.resize(length + 1);
  }
}

// The open temporary file of the replacement in progress, for
// RemovePendingTemporaryFile, which runs on the console's handler thread.
HANDLE volatile PendingTemporary = INVALID_HANDLE_VALUE;

// Held around every step that creates, closes, places or removes the
// temporary file, and taken for good by RemovePendingTemporaryFile. The
// console's handler thread, whose return ends the process, so waits for a
// placement in progress to finish (ReplaceFileW moves the old file aside
// before the new one takes its name: cut short between the two, it would
// leave the destination's name empty), and no later step can start before
// the process ends.
SRWLOCK TemporaryFileLock = SRWLOCK_INIT;

class TemporaryFileLockHeld {
 public:
  TemporaryFileLockHeld() { ::AcquireSRWLockExclusive(&TemporaryFileLock); }
  ~TemporaryFileLockHeld() { ::ReleaseSRWLockExclusive(&TemporaryFileLock); }
  TemporaryFileLockHeld(const TemporaryFileLockHeld&) = delete;
  TemporaryFileLockHeld& operator=(const TemporaryFileLockHeld&) = delete;
};

}  // namespace

void RemovePendingTemporaryFile() {
  // Never released: the process is ending.
  ::AcquireSRWLockExclusive(&TemporaryFileLock);
  const HANDLE pending = PendingTemporary;
  if (pending == INVALID_HANDLE_VALUE) return;
  // Deleted by the system once the last handle closes, as when the process ends.
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(pending, FileDispositionInfo, &disposition, sizeof disposition);
}

std::int64_t StreamLength(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  LARGE_INTEGER length;
  if (!IsRegularFile(handle) || !::GetFileSizeEx(handle, &length)) return -1;
  return length.QuadPart;
}

std::int64_t GetFileLength(const std::string& name) {
  Handle file(OpenExisting(name, GENERIC_READ));
  LARGE_INTEGER length;
  if (!file.valid() || !IsRegularFile(file.get()) || !::GetFileSizeEx(file.get(), &length)) {
    return -1;
  }
  return length.QuadPart;
}

// The identity of the file open as `file`: its volume and file index.
static bool IdentityOf(const Handle& file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

void ReportFileSizeLimitAsWriteFailure() {}

bool IdentifyFile(const std::string& name, FileIdentity* identity) {
  const Handle file(OpenExisting(name, 0));
  return IdentityOf(file, identity);
}

bool NamesLeadToOneFile(const std::string& first, const std::string& second) {
  // Both stay open while they are compared, so neither can be swapped.
  const Handle a(OpenExisting(first, 0));
  const Handle b(OpenExisting(second, 0));
  FileIdentity identityA;
  FileIdentity identityB;
  return IdentityOf(a, &identityA) && IdentityOf(b, &identityB) && !(identityA < identityB) &&
         !(identityB < identityA);
}

Stream OpenSourceStream(const std::string& name, FailureCause* cause) {
  FailureCause unasked;
  if (cause == nullptr) cause = &unasked;
  Handle file(OpenExisting(name, GENERIC_READ));
  if (!file.valid()) {
    *cause = FailureCause::FromWindowsError(FailedFile::Source, FailedStep::Open, ::GetLastError());
    return nullptr;
  }
  if (!IsRegularFile(file.get())) {
    *cause =
        FailureCause::Refused(FailedFile::Source, FailedStep::Open, NotRegularFile(file.get()));
    return nullptr;
  }
  std::FILE* stream = StreamOver(file, _O_RDONLY, "rb", SourceStreamBuffer);
  if (stream == nullptr)
    *cause = FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, errno);
  return Stream(stream);
}

ReplacementFile::~ReplacementFile() { Abort(); }

bool ReplacementFile::Fail(const FailureCause& cause) {
  failure_ = cause;
  return false;
}

bool ReplacementFile::Check(bool succeeded, FailedStep step) {
  if (!succeeded) {
    failure_ = FailureCause::FromWindowsError(FailedFile::Destination, step, ::GetLastError());
  }
  return succeeded;
}

bool ReplacementFile::Open(const std::string& destination) {
  Abort();
  failure_ = FailureCause();
  const auto refuse = [this](Refusal reason) {
    return Fail(FailureCause::Refused(FailedFile::Destination, FailedStep::Resolve, reason));
  };
  const std::string base = BaseNameOf(destination);
  if (destination.empty()) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return Check(false, FailedStep::Resolve);
  }
  std::wstring wide;
  if (!WideFileName(destination, &wide)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return Check(false, FailedStep::Resolve);
  }
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (base.empty() || base == "." || base == "..") {
    // A name that can only be a folder: one that is there, or none at all.
    if (attributes == INVALID_FILE_ATTRIBUTES) return Check(false, FailedStep::Resolve);
    return refuse(Refusal::IsFolder);
  }
  replacesExisting_ = attributes != INVALID_FILE_ATTRIBUTES;
  target_ = destination;
  if (replacesExisting_) {
    // A read-only file is not replaced, as it would not be written.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(Refusal::IsFolder);
    if (attributes & FILE_ATTRIBUTE_READONLY) return refuse(Refusal::ReadOnly);
    Handle existing(OpenExisting(destination, 0));
    if (!Check(existing.valid(), FailedStep::Resolve)) return false;
    if (!IsRegularFile(existing.get())) return refuse(NotRegularFile(existing.get()));
    // Through a link, the file it leads to is replaced and the link stays.
    const std::string finalPath = FinalPathOf(existing.get());
    if (!finalPath.empty()) target_ = finalPath;
  } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return Check(false, FailedStep::Resolve);  // a missing folder, a bad name, no access
  }
  return CreateTemporary();
}

bool ReplacementFile::CreateTemporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const TemporaryFileLockHeld locked;
    const std::string candidate = TemporaryNameFor(target_);
    std::wstring wide;
    if (!WideFileName(candidate, &wide)) break;
    {
      // DELETE access: an interruption marks the open file for deletion.
      Handle file(::CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.valid()) {
        if (::GetLastError() == ERROR_FILE_EXISTS) continue;
        Check(false, FailedStep::Create);
        break;
      }
      // Only a name this object created is ever removed: recorded only now.
      temporary_ = candidate;
      PendingTemporary = file.get();
      stream_ = StreamOver(file, 0, "wb", DestinationStreamBuffer);
      if (stream_ != nullptr) return true;
      Fail(FailureCause::FromErrno(FailedFile::Destination, FailedStep::Create, errno));
      PendingTemporary = INVALID_HANDLE_VALUE;
    }  // the handle is closed here, so that the name can be removed
    RemoveTemporary();
    return false;
  }
  if (failure_.kind == CauseKind::None) {
    ::SetLastError(ERROR_FILE_EXISTS);  // no free temporary name, or no wide form of one
    Check(false, FailedStep::Create);
  }
  Abort();
  return false;
}

namespace {

// Makes an empty file under a fresh hidden name beside `replaced`, created
// exclusively, for ReplaceFileW to move the old file to: the backup never
// takes the place of a file that was there before.
bool CreateBackupName(const std::wstring& replaced, std::wstring* backup) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!WideFileName(TemporaryNameFor(Narrow(replaced)), backup)) return false;
    Handle file(::CreateFileW(backup->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) return true;
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// Puts `replacement` in the place of `replaced`, which keeps its attributes
// and security. Fails, changing nothing, while another program holds the
// destination open. The old file passes through a backup name so that no
// failure part-way can leave the destination's name empty.
bool ReplaceKeepingAttributes(const std::wstring& replaced, const std::wstring& replacement) {
  std::wstring backup;
  if (!CreateBackupName(replaced, &backup)) return false;
  const DWORD attributes = ::GetFileAttributesW(replaced.c_str());
  const BOOL replacedNow = ::ReplaceFileW(replaced.c_str(), replacement.c_str(), backup.c_str(),
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  const DWORD error = ::GetLastError();
  if (replacedNow) {
    ::DeleteFileW(backup.c_str());
    // ReplaceFileW carries the attributes over; not every implementation
    // does, so they are set again.
    constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      ::SetFileAttributesW(replaced.c_str(),
                           (attributes & Kept) ? attributes & Kept : FILE_ATTRIBUTE_NORMAL);
    }
    return true;
  }
  // Where the old file was moved to the backup name but the new one could
  // not take its place, the old one goes back; otherwise the backup name
  // still holds the empty file made for it.
  if (::GetFileAttributesW(replaced.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ::MoveFileExW(backup.c_str(), replaced.c_str(), MOVEFILE_WRITE_THROUGH);
  } else {
    ::DeleteFileW(backup.c_str());
  }
  ::SetLastError(error);  // the caller reports why the replacement failed
  return false;
}

}  // namespace

bool ReplacementFile::Reserve(std::int64_t bytes) {
  if (stream_ == nullptr) return false;
  // Sets the allocation size without changing the file's length: a full
  // disk shows now rather than part-way through the copy.
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = bytes;
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream_)));
  if (::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) return true;
  return Check(false, FailedStep::Reserve);
}

bool ReplacementFile::Commit() {
  if (stream_ == nullptr) return false;
  // The error flag, the flush, the flush to disk and the close each get their
  // say before the new file takes the destination's place.
  bool written = !std::ferror(stream_) && std::fflush(stream_) == 0;
  if (!written) Fail(FailureCause::FromErrno(FailedFile::Destination, FailedStep::Write, errno));
  written =
      written &&
      Check(::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream_)))) != 0,
            FailedStep::Sync);
  // From the close to the name in place (or the temporary file removed),
  // an interruption waits.
  const TemporaryFileLockHeld locked;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  PendingTemporary = INVALID_HANDLE_VALUE;
  if (std::fclose(stream) != 0 && written) {
    written = Fail(FailureCause::FromErrno(FailedFile::Destination, FailedStep::Write, errno));
  }
  std::wstring temporary;
  std::wstring target;
  bool placed = written && WideFileName(temporary_, &temporary) && WideFileName(target_, &target);
  if (placed && replacesExisting_) {
    placed = ReplaceKeepingAttributes(target, temporary);
  } else if (placed) {
    // Without MOVEFILE_REPLACE_EXISTING: a file that has appeared under the
    // name since the conversion started is not replaced.
    placed = ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!placed && written) {
    const DWORD error = ::GetLastError();
    if (!replacesExisting_ && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      Fail(FailureCause::Refused(FailedFile::Destination, FailedStep::Place,
                                 Refusal::DestinationAppeared));
    } else {
      Check(false, FailedStep::Place);
    }
  }
  if (!placed) {
    RemoveTemporary();
    return false;
  }
  temporary_.clear();
  return true;
}

void ReplacementFile::Abort() {
  const TemporaryFileLockHeld locked;
  PendingTemporary = INVALID_HANDLE_VALUE;
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  RemoveTemporary();
}

void ReplacementFile::RemoveTemporary() {
  // Only a name this object created exclusively is ever removed.
  std::wstring wide;
  if (!temporary_.empty() && WideFileName(temporary_, &wide)) ::DeleteFileW(wide.c_str());
  temporary_.clear();
}

}  // namespace korvane
