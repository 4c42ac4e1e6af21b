// The conversion's view of the file system, for the callers that take it
// whole: the files read, the replacement of the output, the folders a batch
// shares, folder creation, what a program sets up at its start and what an
// interruption removes.
#pragma once

#include <string>

#include "conversion/create_folder.h"
#include "conversion/destination_folders.h"
#include "conversion/failure_cause.h"
#include "conversion/pending_temporaries.h"
#include "conversion/program_start.h"
#include "conversion/replacement_file.h"
#include "conversion/source_file.h"

namespace korvane {

#ifndef _WIN32
// CreateFolder, for the callers that take the cause through a pointer
// (the command line, which creates its folder itself on Windows).
inline bool CreateFolder(const std::string& path, FailureCause* cause) {
  const StepResult created = CreateFolder(path);
  *cause = created.cause();
  return created.ok();
}
#endif

}  // namespace korvane
