/*
 * Creates a batch's output folder on Windows from the name widened as a destination's, reporting
 * any failure as the destination's create step.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "conversion/create_folder.h"
#include "conversion/windows_files.h"

namespace korvane {

StepResult CreateFolder(const std::string& path) {
  const Expected<std::wstring> wide = WideDestinationName(path, FailedStep::Create);
  if (!wide) return wide.result();
  // Null security attributes give the default; no folder sync follows here.
  if (::CreateDirectoryW(wide->c_str(), nullptr)) return StepResult::Done();
  return StepResult::Failed(FailureCause::FromWindowsError(FailedFile::Destination,
                                                           FailedStep::Create, ::GetLastError()));
}

}  // namespace korvane
