/*
 * Keeps the one changeable table of Windows file calls, reached through WindowsFileCallsInUse and
 * first filled with the system's own calls.
 */
#include "conversion/windows_file_calls.h"

namespace korvane {
namespace {

// A copy of the system table, so a test that changes an entry here never alters what
// SystemFileCalls gives back.
WindowsFileCalls CallsInUse = SystemFileCalls();

}  // namespace

WindowsFileCalls& WindowsFileCallsInUse() { return CallsInUse; }

const WindowsFileCalls& SystemFileCalls() {
  // A function-local static is filled on first use, so it is ready even when CallsInUse is
  // initialized before it.
  static const WindowsFileCalls system = {&::CreateFileW,
                                          &::FlushFileBuffers,
                                          &::GetSecurityInfo,
                                          &::SetKernelObjectSecurity,
                                          &::SetFileInformationByHandle,
                                          &::MoveFileExW,
                                          &::DeleteFileW,
                                          &::CreateHardLinkW,
                                          &::CopyFileW,
                                          &::Sleep};
  return system;
}

}  // namespace korvane
