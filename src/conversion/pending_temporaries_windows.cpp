#include "conversion/pending_temporaries_windows.h"

#include "conversion/pending_temporaries.h"
#include "conversion/windows_file_calls.h"
#include "conversion/windows_files.h"

namespace korvane {
namespace {

SRWLOCK TemporaryFileLock = SRWLOCK_INIT;
HANDLE PendingHandle = INVALID_HANDLE_VALUE;
const std::wstring* PendingName = nullptr;

}  // namespace

TemporaryFileLockHeld::TemporaryFileLockHeld() { Reacquire(); }

TemporaryFileLockHeld::~TemporaryFileLockHeld() { Release(); }

void TemporaryFileLockHeld::Release() { ::ReleaseSRWLockExclusive(&TemporaryFileLock); }

void TemporaryFileLockHeld::Reacquire() { ::AcquireSRWLockExclusive(&TemporaryFileLock); }

void PendingByHandle(HANDLE handle) {
  PendingHandle = handle;
  PendingName = nullptr;
}

void PendingByName(const std::wstring* name) {
  PendingHandle = INVALID_HANDLE_VALUE;
  PendingName = name;
}

void NothingPending() { PendingByName(nullptr); }

void RemoveUnplacedTemporaryFiles() {
  // Never released: the process is ending.
  ::AcquireSRWLockExclusive(&TemporaryFileLock);
  // Deleted by the system once the last handle closes, as when the process ends.
  if (PendingHandle != INVALID_HANDLE_VALUE) {
    MarkForDeletion(PendingHandle);
  } else if (PendingName != nullptr) {
    // Tried once: another program's hold on it is not waited for.
    WindowsFileCallsInUse().deleteFile(PendingName->c_str());
  }
}

}  // namespace korvane
