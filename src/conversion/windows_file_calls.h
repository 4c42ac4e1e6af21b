// The Windows calls through which the replacement of a destination creates,
// describes, places and removes files, gathered in one table so that a test
// can make any of them fail, and can pause without waiting.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: aclapi.h builds on its types.
#include <aclapi.h>

namespace korvane {

struct WindowsFileCalls {
  decltype(&::CreateFileW) createFile;
  decltype(&::FlushFileBuffers) flushFileBuffers;
  decltype(&::GetSecurityInfo) getSecurityInfo;
  decltype(&::SetKernelObjectSecurity) setKernelObjectSecurity;
  decltype(&::SetFileInformationByHandle) setFileInformationByHandle;
  decltype(&::MoveFileExW) moveFileEx;
  decltype(&::DeleteFileW) deleteFile;
  decltype(&::CreateHardLinkW) createHardLink;
  decltype(&::CopyFileW) copyFile;
  decltype(&::Sleep) sleep;
};

// The table in use: the system's own calls unless a test has changed them.
WindowsFileCalls& WindowsFileCallsInUse();

// The system's own calls, for a test to put back or to call through.
const WindowsFileCalls& SystemFileCalls();

// How long, in all, the replacement waits for another program to let go of
// a file before it gives up: pauses of 10 ms, doubled each time up to 500 ms.
constexpr DWORD PatienceMilliseconds = 2000;

}  // namespace korvane
