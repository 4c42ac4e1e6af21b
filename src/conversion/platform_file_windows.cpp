// Windows side of the platform file layer. Names arrive as UTF-8 and go to
// the wide-character API, so that any name Windows allows works.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "conversion/platform_file_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "conversion/file_names.h"
#include "conversion/platform_file.h"
#include "conversion/windows_handle.h"
#include "conversion/windows_text.h"

namespace korvane {
namespace {

// Stream buffers, as on POSIX: few system calls, memory fixed.
constexpr std::size_t StreamBufferSize = std::size_t{256} * 1024;
char SourceStreamBuffer[StreamBufferSize];
char DestinationStreamBuffer[StreamBufferSize];

// Others may go on reading, writing, renaming or deleting what we read.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
std::FILE* StreamOver(ScopedHandle& handle, int flags, const char* mode, char* buffer) {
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
// API takes back; empty when it cannot be had, also when it has no exact
// UTF-8 form (an unpaired surrogate): changed, it would name another file.
std::string FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), 0);
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      std::string exact;
      return NarrowExactly(path, &exact) ? exact : std::string();
    }
    path.resize(length + 1);
  }
}

// The open temporary file of the replacement in progress, for
// RemovePendingTemporaryFile, which runs on the console's handler thread.
HANDLE volatile PendingTemporary = INVALID_HANDLE_VALUE;

// Held around every step that creates, places or removes the temporary
// file, and taken for good by RemovePendingTemporaryFile. The console's
// handler thread, whose return ends the process, so never marks for deletion
// a file that has just taken the destination's name, and no later step can
// start before the process ends. The pauses between tries are taken without
// it, so that an interruption never waits for another program.
SRWLOCK TemporaryFileLock = SRWLOCK_INIT;

class TemporaryFileLockHeld {
 public:
  TemporaryFileLockHeld() { ::AcquireSRWLockExclusive(&TemporaryFileLock); }
  ~TemporaryFileLockHeld() { ::ReleaseSRWLockExclusive(&TemporaryFileLock); }
  TemporaryFileLockHeld(const TemporaryFileLockHeld&) = delete;
  TemporaryFileLockHeld& operator=(const TemporaryFileLockHeld&) = delete;
};

WindowsFileCalls CallsInUse = SystemFileCalls();

// The information classes of Windows 10 1607 on, which the headers name
// only when they target it.
constexpr auto DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Errors by which a system tells that it has no such request: the
// replacement then asks in an older way.
bool IsUnsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

// Errors that another program's hold on `name` causes and that pass once
// it lets go: a sharing or lock violation, or access denied to a file that
// is not read-only (a file another program is deleting, or one that a
// replacement cannot take the place of while it is open).
bool IsPassing(DWORD error, const std::wstring& name) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// Pauses between the tries of one step, growing from 10 ms to 500 ms, until
// about two seconds have passed.
class Patience {
 public:
  // Waits before the next try; returns false, without waiting, once the
  // time is up.
  bool Pause() {
    if (waited_ >= PatienceMilliseconds) return false;
    const DWORD pause = std::min(next_, PatienceMilliseconds - waited_);
    CallsInUse.sleep(pause);
    waited_ += pause;
    next_ = std::min<DWORD>(next_ * 2, 500);
    return true;
  }

 private:
  DWORD next_ = 10;
  DWORD waited_ = 0;
};

// Opens the existing file `name` with `access`, sharing everything, and
// waits while another program's hold refuses it. Returns
// INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE OpenPatiently(const std::wstring& name, DWORD access) {
  Patience patience;
  for (;;) {
    const HANDLE file = CallsInUse.createFile(name.c_str(), access, ShareAll, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = ::GetLastError();
    if (!IsPassing(error, name) || !patience.Pause()) {
      ::SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
}

// Marks the file open as `handle` (with DELETE access) for deletion: its
// name goes at once where the system can (POSIX semantics), else when its
// last handle closes.
bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO_EX posix;
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (CallsInUse.setFileInformationByHandle(handle, DispositionInfoEx, &posix, sizeof posix)) {
    return true;
  }
  if (!IsUnsupported(::GetLastError())) return false;
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return CallsInUse.setFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                               sizeof disposition) != 0;
}

// Removes the closed file `name`, waiting while another program holds it.
bool DeletePatiently(const std::wstring& name) {
  Patience patience;
  while (!CallsInUse.deleteFile(name.c_str())) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;
    if (!IsPassing(error, name) || !patience.Pause()) return false;
  }
  return true;
}

// FILE_RENAME_INFO with the flags of its extended form, whatever Windows
// version the headers target.
struct RenameInformation {
  union {
    BOOLEAN ReplaceIfExists;
    DWORD Flags;
  };
  HANDLE RootDirectory;
  DWORD FileNameLength;
  WCHAR FileName[1];
};

// The ways a file open as a handle is given a new name, newest first.
enum class RenameWay { ByHandleWithPosixSemantics, ByHandle, ByName };

// Renames the file open as `handle` (with DELETE access) to `target`, over
// an existing file there only when `replace` is set: with POSIX semantics a
// file others hold open (sharing deletion) is replaced too. Returns false
// with the last error set.
bool RenameHandle(HANDLE handle, const std::wstring& target, bool replace, RenameWay way) {
  const std::size_t nameBytes = target.size() * sizeof(WCHAR);
  std::vector<std::uint64_t> buffer(
      (offsetof(RenameInformation, FileName) + nameBytes + sizeof(WCHAR)) / sizeof(std::uint64_t) +
      1);
  auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
  const bool posix = way == RenameWay::ByHandleWithPosixSemantics;
  if (posix) {
    rename->Flags =
        (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0) | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  } else {
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
  }
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(target.begin(), target.end(), rename->FileName);
  rename->FileName[target.size()] = L'\0';
  return CallsInUse.setFileInformationByHandle(
             handle, posix ? RenameInfoEx : FileRenameInfo, rename,
             static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t))) != 0;
}

// The attributes a replaced file hands on to its replacement: the archive
// attribute is set, as on any file that has just been written.
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Frees a security descriptor that the system allocated.
struct LocalMemoryFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// Gives the file open as `replacement` what the file open as `replaced` has:
// its access control list always, its owner and group where the user may set
// them, and its attributes.
bool CopyDescription(HANDLE replaced, HANDLE replacement) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(replaced, &information)) return false;
  PSECURITY_DESCRIPTOR described = nullptr;
  const DWORD read = CallsInUse.getSecurityInfo(
      replaced, SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, nullptr,
      nullptr, nullptr, nullptr, &described);
  if (read != ERROR_SUCCESS) {
    ::SetLastError(read);
    return false;
  }
  const std::unique_ptr<void, LocalMemoryFreer> security(described);
  if (!CallsInUse.setKernelObjectSecurity(replacement, DACL_SECURITY_INFORMATION, described)) {
    return false;
  }
  // Only an owner or group the user may give is taken: yes for their own
  // files; for another user's, only with the privilege to restore files.
  CallsInUse.setKernelObjectSecurity(replacement, OWNER_SECURITY_INFORMATION, described);
  CallsInUse.setKernelObjectSecurity(replacement, GROUP_SECURITY_INFORMATION, described);
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = (information.dwFileAttributes & KeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  return CallsInUse.setFileInformationByHandle(replacement, FileBasicInfo, &basic, sizeof basic) !=
         0;
}

// The handle under a stream.
HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// The absolute form of `name`, so that a later change of the current folder
// cannot move the output; `name` itself when that cannot be had, also when
// the current folder's path has no exact UTF-8 form.
std::string AbsoluteName(const std::string& name) {
  std::wstring full;
  std::string absolute;
  return FullWideFileName(name, &full) && NarrowExactly(full, &absolute) ? absolute : name;
}

}  // namespace

WindowsFileCalls& WindowsFileCallsInUse() { return CallsInUse; }

const WindowsFileCalls& SystemFileCalls() {
  static const WindowsFileCalls system = {&::CreateFileW,
                                          &::FlushFileBuffers,
                                          &::GetSecurityInfo,
                                          &::SetKernelObjectSecurity,
                                          &::SetFileInformationByHandle,
                                          &::MoveFileExW,
                                          &::DeleteFileW,
                                          &::Sleep};
  return system;
}

void RemovePendingTemporaryFile() {
  // Never released: the process is ending.
  ::AcquireSRWLockExclusive(&TemporaryFileLock);
  const HANDLE pending = PendingTemporary;
  // Deleted by the system once the last handle closes, as when the process ends.
  if (pending != INVALID_HANDLE_VALUE) MarkForDeletion(pending);
}

namespace {

// The identity of a file from what the system says of it: volume and file index.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

bool DescribeOpenFile(std::FILE* stream, OpenFileState* state) {
  const HANDLE handle = HandleOf(stream);
  BY_HANDLE_FILE_INFORMATION information;
  if (!IsRegularFile(handle) || !::GetFileInformationByHandle(handle, &information)) return false;
  state->identity = IdentityOf(information);
  state->length = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  // In steps of 100 nanoseconds.
  const std::uint64_t written =
      (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
      information.ftLastWriteTime.dwLowDateTime;
  state->writtenSeconds = static_cast<std::int64_t>(written / 10000000);
  state->writtenNanoseconds = static_cast<std::int64_t>(written % 10000000 * 100);
  return true;
}

std::int64_t GetFileLength(const std::string& name) {
  ScopedHandle file(OpenExisting(name, GENERIC_READ));
  LARGE_INTEGER length;
  if (!file.valid() || !IsRegularFile(file.get()) || !::GetFileSizeEx(file.get(), &length)) {
    return -1;
  }
  return length.QuadPart;
}

// The identity of the file open as `file`: its volume and file index.
static bool IdentityOf(const ScopedHandle& file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &information)) return false;
  *identity = IdentityOf(information);
  return true;
}

void ReserveStandardDescriptors() {}

void ReportFileSizeLimitAsWriteFailure() {}

bool IdentifyFile(const std::string& name, FileIdentity* identity) {
  const ScopedHandle file(OpenExisting(name, 0));
  return IdentityOf(file, identity);
}

Stream OpenSourceStream(const std::string& name, FailureCause* cause) {
  FailureCause unasked;
  if (cause == nullptr) cause = &unasked;
  ScopedHandle file(OpenExisting(name, GENERIC_READ));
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

bool LocateDestination(const std::string& destination, DestinationPlace* place,
                       DestinationFolders&) {
  // Names that differ only as Windows ignores are the command line's to
  // compare; only an existing file has an identity to go by here.
  ReplacementFile replacement;
  if (!replacement.Resolve(destination)) return false;
  place->where.clear();
  place->exists = replacement.ReplacedIdentity(&place->file);
  return true;
}

ReplacementFile::~ReplacementFile() { Abort(); }

bool ReplacementFile::Fail(const FailureCause& cause) {
  failure_ = cause;
  return false;
}

bool ReplacementFile::Check(bool succeeded, FailedStep step) {
  if (succeeded) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return Fail(FailureCause::Refused(FailedFile::Destination, step, Refusal::HeldOpen));
  }
  if (step == FailedStep::Place && !replacesExisting_ &&
      (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
    return Fail(FailureCause::Refused(FailedFile::Destination, step, Refusal::DestinationAppeared));
  }
  return Fail(FailureCause::FromWindowsError(FailedFile::Destination, step, error));
}

bool ReplacementFile::Open(const std::string& destination) {
  return Resolve(destination) && Create();
}

bool ReplacementFile::Resolve(const std::string& destination) {
  Abort();
  failure_ = FailureCause();
  target_.clear();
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
  if (!replacesExisting_) {
    // A missing folder, a bad name, no access.
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return Check(false, FailedStep::Resolve);
    target_ = AbsoluteName(destination);
    return true;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(Refusal::IsFolder);
  // A read-only file is not replaced, as it would not be written.
  if (attributes & FILE_ATTRIBUTE_READONLY) return refuse(Refusal::ReadOnly);
  // A file that another program holds without letting it be deleted cannot
  // be replaced either: that shows now, not after the whole copy.
  const ScopedHandle existing(OpenPatiently(wide, DELETE | FILE_READ_ATTRIBUTES));
  if (!Check(existing.valid(), FailedStep::Resolve)) return false;
  if (!IsRegularFile(existing.get())) return refuse(NotRegularFile(existing.get()));
  if (!Check(IdentityOf(existing, &replacedIdentity_), FailedStep::Resolve)) return false;
  // Through a link, the file it leads to is replaced and the link stays.
  const std::string finalPath = FinalPathOf(existing.get());
  target_ = finalPath.empty() ? AbsoluteName(destination) : finalPath;
  return true;
}

bool ReplacementFile::ReplacedIdentity(FileIdentity* identity) const {
  if (target_.empty() || !replacesExisting_) return false;
  *identity = replacedIdentity_;
  return true;
}

bool ReplacementFile::Create() {
  if (target_.empty() || stream_ != nullptr) return false;
  return CreateTemporary();
}

namespace {

// True when creating `name` failed with `error` because the name is taken:
// by a file, or by one that another program holds or is deleting (access
// denied to a name that exists; to one that does not, the folder refuses
// new files).
bool NameIsTaken(DWORD error, const std::wstring& name) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
      error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return true;
  }
  if (error != ERROR_ACCESS_DENIED) return false;
  if (::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD lookup = ::GetLastError();
  return lookup != ERROR_FILE_NOT_FOUND && lookup != ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool ReplacementFile::CreateTemporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring wide;
    if (!WideFileName(TemporaryNameFor(target_), &wide)) {
      ::SetLastError(ERROR_INVALID_NAME);
      return Check(false, FailedStep::Create);
    }
    const TemporaryFileLockHeld locked;
    // Shared with no one, so that no other program can hold it in a way
    // that keeps it from being renamed or removed. DELETE: it is renamed
    // and removed through this handle. READ_CONTROL, WRITE_DAC, WRITE_OWNER:
    // it gets the security of the file it replaces. The creator of a file is
    // granted the access it asks for, whatever the folder passes on.
    ScopedHandle file(CallsInUse.createFile(
        wide.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      const DWORD error = ::GetLastError();
      if (NameIsTaken(error, wide)) continue;  // another name is tried at once
      ::SetLastError(error);
      return Check(false, FailedStep::Create);
    }
    const HANDLE handle = file.get();
    stream_ = StreamOver(file, 0, "wb", DestinationStreamBuffer);
    if (stream_ == nullptr) {
      Fail(FailureCause::FromErrno(FailedFile::Destination, FailedStep::Create, errno));
      // Still open where the stream did not take the handle over.
      if (!(file.valid() && MarkForDeletion(file.get()))) DeletePatiently(wide);
      return false;
    }
    // Only a name this object created is ever removed: recorded only now.
    temporary_ = Narrow(wide);
    PendingTemporary = handle;
    return true;
  }
  ::SetLastError(ERROR_FILE_EXISTS);  // no free temporary name
  return Check(false, FailedStep::Create);
}

bool ReplacementFile::Reserve(std::int64_t bytes) {
  if (stream_ == nullptr) return false;
  // Sets the allocation size without changing the file's length: a full
  // disk shows now rather than part-way through the copy.
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = bytes;
  const HANDLE handle = HandleOf(stream_);
  if (::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) return true;
  return Check(false, FailedStep::Reserve);
}

bool ReplacementFile::Commit() {
  if (stream_ == nullptr) return false;
  const HANDLE handle = HandleOf(stream_);
  // The error flag, the flush and the flush to disk each get their say
  // before the new file takes the destination's place.
  const bool written = !std::ferror(stream_) && std::fflush(stream_) == 0;
  if (!written) Fail(FailureCause::FromErrno(FailedFile::Destination, FailedStep::Write, errno));
  const bool complete =
      written && Check(CallsInUse.flushFileBuffers(handle) != 0, FailedStep::Sync);
  if (!complete || !DescribeAsReplaced(handle) || !Place(handle)) {
    Abort();
    return false;
  }
  return true;
}

bool ReplacementFile::DescribeAsReplaced(void* temporary) {
  if (!replacesExisting_) return true;
  std::wstring target;
  if (!WideFileName(target_, &target)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return Check(false, FailedStep::Finish);
  }
  const ScopedHandle replaced(OpenPatiently(target, READ_CONTROL | FILE_READ_ATTRIBUTES));
  // Closed before the rename: an open file cannot be replaced everywhere.
  if (replaced.valid()) {
    return Check(CopyDescription(replaced.get(), temporary), FailedStep::Finish);
  }
  // Deleted since the start: there is nothing to keep.
  return ::GetLastError() == ERROR_FILE_NOT_FOUND || Check(false, FailedStep::Finish);
}

bool ReplacementFile::Place(void* temporary) {
  std::wstring target;
  if (!WideFileName(target_, &target)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return Check(false, FailedStep::Place);
  }
  Patience patience;
  RenameWay way = RenameWay::ByHandleWithPosixSemantics;
  while (way != RenameWay::ByName) {
    DWORD error = ERROR_SUCCESS;
    {
      const TemporaryFileLockHeld locked;
      if (RenameHandle(temporary, target, replacesExisting_, way)) {
        // It is the destination now: an interruption must not remove it.
        PendingTemporary = INVALID_HANDLE_VALUE;
        temporary_.clear();
        // Flushed and synced before the rename: closing changes nothing on disk.
        std::fclose(stream_);
        stream_ = nullptr;
        return true;
      }
      error = ::GetLastError();
    }
    if (IsUnsupported(error)) {
      way = way == RenameWay::ByHandleWithPosixSemantics ? RenameWay::ByHandle : RenameWay::ByName;
    } else if (!IsPassing(error, target) || !patience.Pause()) {
      ::SetLastError(error);
      return Check(false, FailedStep::Place);
    }
  }
  return PlaceByName(target);
}

bool ReplacementFile::PlaceByName(const std::wstring& target) {
  std::wstring temporary;
  if (!WideFileName(temporary_, &temporary)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return Check(false, FailedStep::Place);
  }
  // An interruption waits until the file is placed or removed: between the
  // close and the rename only the name tells where it is.
  const TemporaryFileLockHeld locked;
  PendingTemporary = INVALID_HANDLE_VALUE;
  std::fclose(stream_);  // flushed and synced already
  stream_ = nullptr;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacesExisting_ ? MOVEFILE_REPLACE_EXISTING : 0);
  Patience patience;
  while (!CallsInUse.moveFileEx(temporary.c_str(), target.c_str(), flags)) {
    const DWORD error = ::GetLastError();
    if (!IsPassing(error, target) || !patience.Pause()) {
      ::SetLastError(error);
      Check(false, FailedStep::Place);
      DeletePatiently(temporary);
      temporary_.clear();
      return false;
    }
  }
  temporary_.clear();
  return true;
}

void ReplacementFile::Abort() {
  const TemporaryFileLockHeld locked;
  PendingTemporary = INVALID_HANDLE_VALUE;
  if (stream_ == nullptr) return;
  // Through its handle, which no other program shares, nothing can keep it
  // from going; only where that fails is it removed by name once closed.
  const bool marked = MarkForDeletion(HandleOf(stream_));
  std::fclose(stream_);
  stream_ = nullptr;
  std::wstring wide;
  if (!marked && WideFileName(temporary_, &wide)) DeletePatiently(wide);
  temporary_.clear();
}

}  // namespace korvane
