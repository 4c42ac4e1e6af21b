// Creating the folder that a batch's outputs go to.
#pragma once

#include <string>

#include "conversion/failure_cause.h"

namespace korvane {

// Creates the folder `path` in its parent, which must exist; on failure
// gives why (the destination's, at the step of creating). On POSIX its mode
// is 0777 less the umask, and the parent is reached as a destination's
// folder is: a link planted in a sticky world-writable folder by another
// user is not followed, whether or not the system protects such links
// itself, and a link in place of `path` itself is never followed. The new
// name is synced into its parent, so that a power cut cannot take the
// folder with outputs reported converted.
StepResult CreateFolder(const std::string& path);

}  // namespace korvane
