// The Windows side of ReplacementFile. Names arrive as UTF-8 and go to the
// wide-character API, so that any name Windows allows works.
#ifndef NOMINMAX
#define NOMINMAX
#endif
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
#include "conversion/pending_temporaries_windows.h"
#include "conversion/replacement_file.h"
#include "conversion/stream_buffers.h"
#include "conversion/windows_file_calls.h"
#include "conversion/windows_files.h"
#include "conversion/windows_handle.h"
#include "conversion/windows_names.h"
#include "conversion/windows_text.h"

namespace korvane {

struct ReplacementFile::Impl {
  std::FILE* stream = nullptr;
  std::string target;     // the file to replace or create
  std::string temporary;  // the temporary file's name
  bool replacesExisting = false;
  std::string backupSuffix;           // empty for no backup
  std::optional<OpenFileState> read;  // the source that is replaced, as read

  StepResult CreateTemporary();
  StepResult Reserve(std::int64_t bytes);
  // Gives the complete temporary file, open as `file`, the attributes and
  // security of the file it replaces.
  StepResult DescribeAsReplaced(HANDLE file);
  // Keeps the file replaced under its backup name, when one is asked for.
  StepResult MakeBackup();
  // Refuses the replacement of a source that is no longer as it was read.
  StepResult CheckStillAsRead() const;
  // Renames it, through its handle, in the destination's place.
  StepResult Place(HANDLE file);
  // The same by name, for a system that renames no open file.
  StepResult PlaceByName(const std::wstring& target);
  void Abort();
  // The failure of `step` with the system's last error, told as a refusal
  // where another program's hold or a newly appeared destination caused it.
  StepResult LastError(FailedStep step) const;
};

namespace {

// The information class of Windows 10 1607 on, which the headers name only
// when they target it.
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

const WindowsFileCalls& Calls() { return WindowsFileCallsInUse(); }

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

// The absolute form of `name`, so that a later change of the current folder
// cannot move the output; `name` itself when that cannot be had, also when
// the current folder's path has no exact UTF-8 form.
std::string AbsoluteName(const std::string& name) {
  std::wstring full;
  std::string absolute;
  return FullWideFileName(name, &full) && NarrowExactly(full, &absolute) ? absolute : name;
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

// Opens the existing file `name` with `access`, sharing everything, and
// waits while another program's hold refuses it. Returns
// INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE OpenPatiently(const std::wstring& name, DWORD access) {
  Patience patience;
  for (;;) {
    const HANDLE file = Calls().createFile(name.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = ::GetLastError();
    if (!IsPassing(error, name) || !patience.Pause()) {
      ::SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
}

// Removes the closed temporary file `name`, waiting while another program
// holds it. The lock `locked` holds is let go for each pause, with `name`
// left for an interruption meanwhile to remove.
bool DeletePatiently(const std::wstring& name, TemporaryFileLockHeld& locked) {
  PendingByName(&name);
  Patience patience;
  bool deleted = true;
  while (!Calls().deleteFile(name.c_str())) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) break;
    if (!IsPassing(error, name) || !patience.Pause(&locked)) {
      deleted = false;
      break;
    }
  }
  NothingPending();
  return deleted;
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
  return Calls().setFileInformationByHandle(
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

// The failure of `step` with the Windows error `error`.
StepResult WindowsError(FailedStep step, DWORD error) {
  return StepResult::Failed(FailureCause::FromWindowsError(FailedFile::Destination, step, error));
}

// Gives the file open as `replacement` what the file open as `replaced` has:
// its access control list always, its owner and group where the user may set
// them, and its attributes. What cannot be read fails the step of reading
// the replaced file; what cannot be given, that of setting the permissions.
StepResult CopyDescription(HANDLE replaced, HANDLE replacement) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(replaced, &information)) {
    return WindowsError(FailedStep::ReadReplaced, ::GetLastError());
  }
  PSECURITY_DESCRIPTOR described = nullptr;
  const DWORD read = Calls().getSecurityInfo(
      replaced, SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, nullptr,
      nullptr, nullptr, nullptr, &described);
  if (read != ERROR_SUCCESS) return WindowsError(FailedStep::ReadReplaced, read);
  const std::unique_ptr<void, LocalMemoryFreer> security(described);
  if (!Calls().setKernelObjectSecurity(replacement, DACL_SECURITY_INFORMATION, described)) {
    return WindowsError(FailedStep::SetPermissions, ::GetLastError());
  }
  // Only an owner or group the user may give is taken: yes for their own
  // files; for another user's, only with the privilege to restore files.
  Calls().setKernelObjectSecurity(replacement, OWNER_SECURITY_INFORMATION, described);
  Calls().setKernelObjectSecurity(replacement, GROUP_SECURITY_INFORMATION, described);
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = (information.dwFileAttributes & KeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  if (!Calls().setFileInformationByHandle(replacement, FileBasicInfo, &basic, sizeof basic)) {
    return WindowsError(FailedStep::SetPermissions, ::GetLastError());
  }
  return StepResult::Done();
}

// True when creating `name` failed with `error` because the name is taken:
// by a file, or by one that another program holds or is deleting (access
// denied to a name that exists; to one that does not, the folder refuses
// new files).
bool NameIsTaken(DWORD error, const std::wstring& name);

// True when the file `name` is still the source as `read` describes it: the
// same file, of the same length, last written then. A write since the
// source was closed would otherwise be lost under the new file.
bool StillAsRead(const std::string& name, const OpenFileState& read) {
  std::wstring wide;
  if (!WideFileName(name, &wide)) return false;
  const ScopedHandle file(Calls().createFile(wide.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  OpenFileState now;
  return file.valid() && DescribeOpenHandle(file.get(), &now) && now == read;
}

// True when a hard link failed with `error` because the file system (FAT,
// exFAT, a network share without links) or the file (too many links)
// allows none: the backup is copied instead.
bool NoHardLinkPossible(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_TOO_MANY_LINKS || error == ERROR_NOT_SAME_DEVICE ||
         error == ERROR_ACCESS_DENIED;
}

// Makes `copy` a copy of `original` flushed to disk, created only where no
// file has that name. False with the last error set.
bool CopyToDisk(const std::wstring& original, const std::wstring& copy) {
  if (!Calls().copyFile(original.c_str(), copy.c_str(), TRUE)) return false;
  const ScopedHandle file(Calls().createFile(copy.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && Calls().flushFileBuffers(file.get());
}

// Makes the hidden `linked` the file `original` is (a hard link, or where
// the file system has none a copy flushed to disk). False with the last
// error set; ERROR_FILE_EXISTS where the name is taken.
bool LinkOrCopy(const std::wstring& original, const std::wstring& linked) {
  if (Calls().createHardLink(linked.c_str(), original.c_str(), nullptr)) return true;
  const DWORD error = ::GetLastError();
  if (!NoHardLinkPossible(error)) return false;
  if (CopyToDisk(original, linked)) return true;
  const DWORD copyError = ::GetLastError();
  Calls().deleteFile(linked.c_str());
  ::SetLastError(copyError);
  return false;
}

// Moves the hidden `linked` over `backup`, written through to disk, waiting
// while another program holds the old backup. False with the last error set.
bool MoveOverBackup(const std::wstring& linked, const std::wstring& backup) {
  Patience patience;
  while (!Calls().moveFileEx(linked.c_str(), backup.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    if (!IsPassing(error, backup) || !patience.Pause()) {
      ::SetLastError(error);
      return false;
    }
  }
  return true;
}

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

ReplacementFile::ReplacementFile() : impl_(new Impl) {}

void ReplacementFile::ImplDeleter::operator()(Impl* impl) const { delete impl; }

std::FILE* ReplacementFile::stream() const { return impl_->stream; }

bool ReplacementFile::Resolved() const { return !impl_->target.empty(); }

// Windows finds nothing once for a batch.
void ReplacementFile::ShareFolders(DestinationFolders*) {}

void ReplacementFile::KeepBackup(const std::string& suffix) { impl_->backupSuffix = suffix; }

void ReplacementFile::ReplaceOnlyAsRead(const OpenFileState& read) { impl_->read = read; }

StepResult ReplacementFile::Impl::LastError(FailedStep step) const {
  const DWORD error = ::GetLastError();
  const auto refused = [step](Refusal reason) {
    return StepResult::Failed(FailureCause::Refused(FailedFile::Destination, step, reason));
  };
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return refused(Refusal::HeldOpen);
  }
  if (step == FailedStep::Place && !replacesExisting &&
      (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
    return refused(Refusal::DestinationAppeared);
  }
  return WindowsError(step, error);
}

StepResult ReplacementFile::Resolve(const std::string& destination) {
  Abort();
  Impl& impl = *impl_;
  impl.target.clear();
  replaced_.reset();
  const auto refuse = [](Refusal reason) {
    return StepResult::Failed(
        FailureCause::Refused(FailedFile::Destination, FailedStep::Resolve, reason));
  };
  if (destination.empty()) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return impl.LastError(FailedStep::Resolve);
  }
  // A name that Windows takes otherwise than Explorer could write a stream
  // of another file, a device, or a file Explorer can neither open nor delete.
  const Refusal unusual = WindowsNameRefusal(destination);
  if (unusual != Refusal::None) return refuse(unusual);
  const Expected<std::wstring> wide = WideDestinationName(destination, FailedStep::Resolve);
  if (!wide) return wide.result();
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (!NamesAFile(BaseNameOf(destination))) {
    // A name that can only be a folder: one that is there, or none at all.
    if (attributes == INVALID_FILE_ATTRIBUTES) return impl.LastError(FailedStep::Resolve);
    return refuse(Refusal::IsFolder);
  }
  impl.replacesExisting = attributes != INVALID_FILE_ATTRIBUTES;
  if (!impl.replacesExisting) {
    // A missing folder, a bad name, no access.
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return impl.LastError(FailedStep::Resolve);
    impl.target = AbsoluteName(destination);
    return StepResult::Done();
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(Refusal::IsFolder);
  // A read-only file is not replaced, as it would not be written.
  if (attributes & FILE_ATTRIBUTE_READONLY) return refuse(Refusal::ReadOnly);
  // A file that another program holds without letting it be deleted cannot
  // be replaced either: that shows now, not after the whole copy.
  const ScopedHandle existing(OpenPatiently(*wide, DELETE | FILE_READ_ATTRIBUTES));
  if (!existing.valid()) return impl.LastError(FailedStep::Resolve);
  if (!IsRegularFile(existing.get())) return refuse(NotRegularFile(existing.get()));
  const std::optional<FileIdentity> identity = IdentityOfOpenFile(existing.get());
  if (!identity) return impl.LastError(FailedStep::Resolve);
  // Through a link, the file it leads to is replaced and the link stays.
  const std::string finalPath = FinalPathOf(existing.get());
  impl.target = finalPath.empty() ? AbsoluteName(destination) : finalPath;
  replaced_ = identity;
  return StepResult::Done();
}

StepResult ReplacementFile::CreateTemporary() { return impl_->CreateTemporary(); }

StepResult ReplacementFile::ReserveRoom(std::int64_t bytes) { return impl_->Reserve(bytes); }

StepResult ReplacementFile::MakeDurable() {
  Impl& impl = *impl_;
  if (impl.stream == nullptr) return StepResult::Failed(OutOfTurn(FailedStep::Write));
  // The error flag, the flush and the flush to disk each get their say
  // before the new file takes the destination's place.
  StepResult done = StepResult::Done();
  if (std::ferror(impl.stream) || std::fflush(impl.stream) != 0) {
    done = StepResult::Failed(
        FailureCause::FromErrno(FailedFile::Destination, FailedStep::Write, errno));
  } else if (!Calls().flushFileBuffers(HandleOf(impl.stream))) {
    done = impl.LastError(FailedStep::Sync);
  }
  if (!done) Abort();
  return done;
}

StepResult ReplacementFile::PutInPlace() {
  Impl& impl = *impl_;
  if (impl.stream == nullptr) return StepResult::Failed(OutOfTurn(FailedStep::Place));
  const HANDLE handle = HandleOf(impl.stream);
  // Looked at before the backup as well as after it: a file another
  // conversion has just put there must not become the backup, as the
  // earlier backup may be the only copy of the old contents.
  StepResult done = impl.DescribeAsReplaced(handle);
  if (done) done = impl.CheckStillAsRead();
  if (done) done = impl.MakeBackup();
  if (done) done = impl.CheckStillAsRead();
  if (done) done = impl.Place(handle);
  if (!done) Abort();
  return done;
}

void ReplacementFile::Abort() { impl_->Abort(); }

StepResult ReplacementFile::Impl::CreateTemporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const Expected<std::wstring> wide =
        WideDestinationName(TemporaryNameFor(target), FailedStep::Create);
    if (!wide) return wide.result();
    TemporaryFileLockHeld locked;
    // Shared with no one, so that no other program can hold it in a way
    // that keeps it from being renamed or removed. DELETE: it is renamed
    // and removed through this handle. READ_CONTROL, WRITE_DAC, WRITE_OWNER:
    // it gets the security of the file it replaces. The creator of a file is
    // granted the access it asks for, whatever the folder passes on.
    ScopedHandle file(Calls().createFile(
        wide->c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      const DWORD error = ::GetLastError();
      if (NameIsTaken(error, *wide)) continue;  // another name is tried at once
      ::SetLastError(error);
      return LastError(FailedStep::Create);
    }
    const HANDLE handle = file.get();
    stream = StreamOver(file, 0, "wb", DestinationStreamBuffer);
    if (stream == nullptr) {
      const StepResult failed = StepResult::Failed(
          FailureCause::FromErrno(FailedFile::Destination, FailedStep::Create, errno));
      // Still open where the stream did not take the handle over.
      if (!(file.valid() && MarkForDeletion(file.get()))) DeletePatiently(*wide, locked);
      return failed;
    }
    // Only a name this object created is ever removed: recorded only now.
    temporary = Narrow(*wide);
    PendingByHandle(handle);
    return StepResult::Done();
  }
  ::SetLastError(ERROR_FILE_EXISTS);  // no free temporary name
  return LastError(FailedStep::Create);
}

StepResult ReplacementFile::Impl::Reserve(std::int64_t bytes) {
  // Sets the allocation size without changing the file's length: a full
  // disk shows now rather than part-way through the copy.
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = bytes;
  const HANDLE handle = HandleOf(stream);
  if (::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    return StepResult::Done();
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) return StepResult::Done();
  return LastError(FailedStep::Reserve);
}

StepResult ReplacementFile::Impl::DescribeAsReplaced(HANDLE file) {
  if (!replacesExisting) return StepResult::Done();
  const Expected<std::wstring> wide = WideDestinationName(target, FailedStep::ReadReplaced);
  if (!wide) return wide.result();
  const ScopedHandle replaced(OpenPatiently(*wide, READ_CONTROL | FILE_READ_ATTRIBUTES));
  // Closed before the rename: an open file cannot be replaced everywhere.
  if (replaced.valid()) return CopyDescription(replaced.get(), file);
  // Deleted since the start: there is nothing to keep.
  if (::GetLastError() == ERROR_FILE_NOT_FOUND) return StepResult::Done();
  return LastError(FailedStep::ReadReplaced);
}

StepResult ReplacementFile::Impl::CheckStillAsRead() const {
  if (!read || StillAsRead(target, *read)) return StepResult::Done();
  return StepResult::Failed(
      FailureCause::Refused(FailedFile::Source, FailedStep::Place, Refusal::SourceChanged));
}

// The backup is made under a hidden name and moved over any earlier backup
// with the lock held throughout, so that an interruption never finds the
// hidden name; the move is written through to disk before the new file
// takes the destination's name.
StepResult ReplacementFile::Impl::MakeBackup() {
  if (!replacesExisting || backupSuffix.empty()) return StepResult::Done();
  const std::string backupName = target + backupSuffix;
  // A suffix that makes a stream part (":s") or a trailing dot or space
  // would name another file than the one it seems to, even this one.
  const Refusal unusual = WindowsNameRefusal(backupName);
  if (unusual != Refusal::None) {
    return StepResult::Failed(
        FailureCause::Refused(FailedFile::Destination, FailedStep::Backup, unusual));
  }
  const Expected<std::wstring> original = WideDestinationName(target, FailedStep::Backup);
  if (!original) return original.result();
  const Expected<std::wstring> backup = WideDestinationName(backupName, FailedStep::Backup);
  if (!backup) return backup.result();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const Expected<std::wstring> linked =
        WideDestinationName(TemporaryNameFor(backupName), FailedStep::Backup);
    if (!linked) return linked.result();
    const TemporaryFileLockHeld locked;
    if (!LinkOrCopy(*original, *linked)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return WindowsError(FailedStep::Backup, error);
    }
    if (MoveOverBackup(*linked, *backup)) {
      // Where the earlier backup already is a link of the file, a system
      // with POSIX renames moves nothing and the hidden name stays.
      Calls().deleteFile(linked->c_str());
      return StepResult::Done();
    }
    const DWORD error = ::GetLastError();
    Calls().deleteFile(linked->c_str());
    return WindowsError(FailedStep::Backup, error);
  }
  return WindowsError(FailedStep::Backup, ERROR_FILE_EXISTS);
}

StepResult ReplacementFile::Impl::Place(HANDLE file) {
  const Expected<std::wstring> wide = WideDestinationName(target, FailedStep::Place);
  if (!wide) return wide.result();
  Patience patience;
  RenameWay way = RenameWay::ByHandleWithPosixSemantics;
  while (way != RenameWay::ByName) {
    DWORD error = ERROR_SUCCESS;
    {
      const TemporaryFileLockHeld locked;
      if (RenameHandle(file, *wide, replacesExisting, way)) {
        // It is the destination now: an interruption must not remove it.
        NothingPending();
        temporary.clear();
        // Flushed and synced before the rename: closing changes nothing on disk.
        std::fclose(stream);
        stream = nullptr;
        return StepResult::Done();
      }
      error = ::GetLastError();
    }
    if (IsUnsupported(error)) {
      way = way == RenameWay::ByHandleWithPosixSemantics ? RenameWay::ByHandle : RenameWay::ByName;
    } else if (!IsPassing(error, *wide) || !patience.Pause()) {
      ::SetLastError(error);
      return LastError(FailedStep::Place);
    }
  }
  return PlaceByName(*wide);
}

StepResult ReplacementFile::Impl::PlaceByName(const std::wstring& wideTarget) {
  const Expected<std::wstring> wideTemporary = WideDestinationName(temporary, FailedStep::Place);
  if (!wideTemporary) return wideTemporary.result();
  // Between the close and the rename only the name tells where the file
  // is: an interruption meanwhile removes it by that name.
  TemporaryFileLockHeld locked;
  PendingByName(&*wideTemporary);
  std::fclose(stream);  // flushed and synced already
  stream = nullptr;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacesExisting ? MOVEFILE_REPLACE_EXISTING : 0);
  Patience patience;
  while (!Calls().moveFileEx(wideTemporary->c_str(), wideTarget.c_str(), flags)) {
    const DWORD error = ::GetLastError();
    if (!IsPassing(error, wideTarget) || !patience.Pause(&locked)) {
      ::SetLastError(error);
      const StepResult failed = LastError(FailedStep::Place);
      DeletePatiently(*wideTemporary, locked);
      temporary.clear();
      return failed;
    }
  }
  NothingPending();
  temporary.clear();
  return StepResult::Done();
}

void ReplacementFile::Impl::Abort() {
  TemporaryFileLockHeld locked;
  NothingPending();
  if (stream == nullptr) return;
  // Through its handle, which no other program shares, nothing can keep it
  // from going; only where that fails is it removed by name once closed.
  const bool marked = MarkForDeletion(HandleOf(stream));
  std::fclose(stream);
  stream = nullptr;
  std::wstring wide;
  if (!marked && WideFileName(temporary, &wide)) DeletePatiently(wide, locked);
  temporary.clear();
}

}  // namespace korvane
