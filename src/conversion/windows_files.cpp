/*
 * Windows helpers for the file layer: opening existing files with full sharing, telling regular
 * files from folders and devices, turning an owned handle into a buffered stdio stream, reading a
 * file's volume and index, and marking a file for deletion. Patience paces the retries of a
 * refused step. Sleeping and deletion marking go through the WindowsFileCallsInUse table, so a
 * test can make them fail or skip the wait; the other calls go straight to the system.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "conversion/windows_files.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "conversion/pending_temporaries_windows.h"
#include "conversion/stream_buffers.h"
#include "conversion/windows_file_calls.h"
#include "conversion/windows_text.h"

namespace korvane {
namespace {

// The information class of Windows 10 1607 on, which the headers name only
// when they target it.
constexpr auto DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

}  // namespace

// Pauses run 10, 20, 40, 80, 160, 320, 500, 500, and then 370 ms to reach exactly 2000, so the
// tenth call returns false.
bool Patience::Pause(TemporaryFileLockHeld* locked) {
  if (waited_ >= PatienceMilliseconds) return false;
  const DWORD pause = std::min(next_, PatienceMilliseconds - waited_);
  // The lock is let go only for the sleep and is taken again before the caller's next try.
  if (locked != nullptr) locked->Release();
  WindowsFileCallsInUse().sleep(pause);
  if (locked != nullptr) locked->Reacquire();
  waited_ += pause;
  next_ = std::min<DWORD>(next_ * 2, 500);
  return true;
}

// A name that cannot be converted sets ERROR_INVALID_NAME, so callers that read GetLastError
// report it as they would a name the system refused.
HANDLE OpenExisting(const std::string& name, DWORD access) {
  std::wstring wide;
  if (!WideFileName(name, &wide)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(wide.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  // Folders are disk files too, so the attribute check is needed; pipes and character devices fail
  // the type check.
  return ::GetFileType(handle) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Refusal NotRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Refusal::IsFolder;
  }
  // The folder test comes first because a folder also has the disk type.
  return ::GetFileType(handle) == FILE_TYPE_CHAR ? Refusal::IsDevice : Refusal::NotRegularFile;
}

std::FILE* StreamOver(ScopedHandle& handle, int flags, const char* mode, char* buffer) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags | _O_BINARY);
  if (fd < 0) return nullptr;
  // Released only after _open_osfhandle succeeds; from here the descriptor owns the handle, and if
  // that call fails the ScopedHandle still closes it.
  handle.release();
  std::FILE* stream = ::_fdopen(fd, mode);
  if (stream == nullptr) {
    ::_close(fd);
    return nullptr;
  }
  std::setvbuf(stream, buffer, _IOFBF, StreamBufferSize);
  return stream;
}

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::optional<FileIdentity> IdentityOfOpenFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  // Lets callers pass the result of a failed open unchecked, as IdentifyFile does.
  if (!KernelHandleTraits::Holds(file) || !::GetFileInformationByHandle(file, &information)) {
    return std::nullopt;
  }
  return IdentityOf(information);
}

Expected<std::wstring> WideDestinationName(const std::string& name, FailedStep step) {
  std::wstring wide;
  if (WideFileName(name, &wide)) return wide;
  return StepResult::Failed(
      FailureCause::FromWindowsError(FailedFile::Destination, step, ERROR_INVALID_NAME));
}

bool IsUnsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

bool MarkForDeletion(HANDLE handle) {
  const WindowsFileCalls& calls = WindowsFileCallsInUse();
  FILE_DISPOSITION_INFO_EX posix;
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  // POSIX semantics take the name away at once, even while other handles stay open.
  if (calls.setFileInformationByHandle(handle, DispositionInfoEx, &posix, sizeof posix)) {
    return true;
  }
  // Only an error that means the request is unknown falls back to the classic disposition; any
  // other error returns false with the last error kept.
  if (!IsUnsupported(::GetLastError())) return false;
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return calls.setFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                          sizeof disposition) != 0;
}

}  // namespace korvane
