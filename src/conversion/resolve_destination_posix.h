// Following a destination's name, link by link, to the file that writing
// through it would reach. POSIX only.
#pragma once

#include <sys/stat.h>

#include <string>

#include "conversion/failure_cause.h"

namespace korvane {

class DestinationFolders;

// Where the destination finally is: an open folder and a name in it.
struct ResolvedDestination {
  int folder = -1;
  std::string name;
  bool exists = false;
  struct stat status {};
  bool ownsFolder = true;  // false for a folder a DestinationFolders holds
};

// Whether a link that leads to no file is refused (as writing through it
// would create a file wherever it points) or resolved to where it points.
enum class DanglingLinks { Refused, Accepted };

// Follows symbolic links from `destination` to the file that writing through
// it would reach, working from the open folder of each link so that every
// step reads what the last one saw. On success the result holds the final
// folder open (the caller closes it unless ownsFolder is false) and, for an
// existing regular file, its status. Fails, holding nothing and with the
// reason (the destination's, at the step of resolving), for a loop, a
// dangling link (unless accepted), a link planted in a shared folder,
// anything but a regular file, or a file the user may not write. With
// `folders`, the folder the name is in is taken from there (and not closed).
Expected<ResolvedDestination> ResolveDestination(const std::string& destination,
                                                 DanglingLinks dangling,
                                                 DestinationFolders* folders);

}  // namespace korvane
