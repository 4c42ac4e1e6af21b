#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "conversion/create_folder.h"
#include "conversion/file_names.h"
#include "conversion/folder_walk.h"

namespace korvane {

StepResult CreateFolder(const std::string& path) {
  const std::string folder = WithoutTrailingSeparators(path);
  int linksLeft = MaxLinkHops;
  Refusal refusal = Refusal::None;
  const int parent = OpenFolderOf(AT_FDCWD, folder, &linksLeft, &refusal);
  const bool created = parent >= 0 && ::mkdirat(parent, BaseNameOf(folder).c_str(), 0777) == 0;
  const int error = errno;
  // The new folder's name must be durable before any output placed in it
  // is reported: a power cut would otherwise take the folder and the
  // outputs with it. As for a destination's folder, a sync the file system
  // refuses is not a failure.
  if (created) ::fsync(parent);
  if (parent >= 0) ::close(parent);
  if (created) return StepResult::Done();
  return StepResult::Failed(
      refusal != Refusal::None
          ? FailureCause::Refused(FailedFile::Destination, FailedStep::Create, refusal)
          : FailureCause::FromErrno(FailedFile::Destination, FailedStep::Create, error));
}

}  // namespace korvane
