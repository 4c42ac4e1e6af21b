// Where conversions would put their outputs, found once for a whole batch.
#pragma once

#include <memory>
#include <string>

#include "conversion/file_identity.h"

namespace korvane {

// What the conversions of one batch find once and then share, rather than
// find again for each file: the folders their destinations are named in,
// each walked as a destination's folder is the first time it is needed and
// held open after (so a folder renamed meanwhile keeps the batch's later
// outputs too, as it keeps one file's), the process's umask and whether
// unnamed temporary files can be named. It must outlive every replacement
// that uses it. Windows finds nothing once: there it holds nothing.
class DestinationFolders {
 public:
  DestinationFolders();
  DestinationFolders(const DestinationFolders&) = delete;
  DestinationFolders& operator=(const DestinationFolders&) = delete;
  ~DestinationFolders();

  // The platform's side, defined with its code.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  struct ImplDeleter {
    void operator()(Impl* impl) const;
  };
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

// Where a conversion into `destination` would put the new file, found as
// ReplacementFile::Open finds it (links followed one step at a time, with no
// limit on the name's length).
struct DestinationPlace {
  // The folder that would hold it, by identity, and its name there; also
  // where a link leads to no file yet, as an earlier conversion may create
  // that file. Empty where the system cannot tell (Windows).
  std::string where;
  bool exists = false;  // whether a file is there now, to be replaced
  FileIdentity file;    // which file, when one is there
};

// Fills *place for `destination` and returns true; false when a conversion
// into it would be refused. Each folder is walked once for all the
// destinations asked about with the same `folders` (on Linux).
bool LocateDestination(const std::string& destination, DestinationPlace* place,
                       DestinationFolders& folders);

}  // namespace korvane
