// Small Windows helpers shared by the platform file layer. Windows only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "conversion/failure_cause.h"
#include "conversion/file_identity.h"
#include "conversion/source_file.h"
#include "conversion/windows_handle.h"

namespace korvane {

// Others may go on reading, writing, renaming or deleting what we read.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens an existing file; `access` 0 only asks about it. Directories open too
// (FILE_FLAG_BACKUP_SEMANTICS), so that callers can tell them apart.
HANDLE OpenExisting(const std::string& name, DWORD access);

// A file on disk that is not a folder: the only kind that has a length.
bool IsRegularFile(HANDLE handle);

// The refusal for the open file `handle`, which is not a regular file.
Refusal NotRegularFile(HANDLE handle);

// Wraps `handle` in a binary stream with `buffer`; takes the handle over.
std::FILE* StreamOver(ScopedHandle& handle, int flags, const char* mode, char* buffer);

// The handle under a stream.
HANDLE HandleOf(std::FILE* stream);

// The identity of a file from what the system says of it: volume and file index.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information);

// DescribeOpenFile for the regular file open as `handle`.
bool DescribeOpenHandle(HANDLE handle, OpenFileState* state);

// The identity of the file open as `file`; none when it cannot be had.
std::optional<FileIdentity> IdentityOfOpenFile(HANDLE file);

// The UTF-8 name `name` as the wide-character API takes it (WideFileName);
// for a name that has none, the failure of `step` of the destination with
// ERROR_INVALID_NAME, as the system gives for a name it cannot take.
Expected<std::wstring> WideDestinationName(const std::string& name, FailedStep step);

// Errors by which a system tells that it has no such request: the caller
// then asks in an older way.
bool IsUnsupported(DWORD error);

class TemporaryFileLockHeld;

// Pauses between the tries of one step that another program's hold on a
// file refuses, growing from 10 ms to 500 ms, until about two seconds
// (PatienceMilliseconds) have passed.
class Patience {
 public:
  // Waits before the next try, without `locked`'s lock where one is held;
  // returns false, without waiting, once the time is up.
  bool Pause(TemporaryFileLockHeld* locked = nullptr);

 private:
  DWORD next_ = 10;
  DWORD waited_ = 0;
};

// Marks the file open as `handle` (with DELETE access) for deletion: its
// name goes at once where the system can (POSIX semantics), else when its
// last handle closes.
bool MarkForDeletion(HANDLE handle);

}  // namespace korvane
