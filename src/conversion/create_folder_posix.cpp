#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "conversion/create_folder.h"
#include "conversion/file_names.h"
#include "conversion/folder_walk.h"
#include "conversion/posix_files.h"

namespace korvane {

StepResult CreateFolder(const std::string& path) {
  const std::string folder = WithoutTrailingSeparators(path);
  const std::string name = BaseNameOf(folder);
  int linksLeft = MaxLinkHops;
  Refusal refusal = Refusal::None;
  const int parent = OpenFolderOf(AT_FDCWD, folder, &linksLeft, &refusal);
  if (parent < 0 || ::mkdirat(parent, name.c_str(), 0777) != 0) {
    const int error = errno;
    if (parent >= 0) ::close(parent);
    return StepResult::Failed(
        refusal != Refusal::None
            ? FailureCause::Refused(FailedFile::Destination, FailedStep::Create, refusal)
            : FailureCause::FromErrno(FailedFile::Destination, FailedStep::Create, error));
  }
  // The new folder's name must be durable before any output placed in it
  // is reported: a power cut would otherwise take the folder and the
  // outputs with it. Where that sync fails, the folder, still empty, goes
  // again and the batch stops before converting anything.
  const int syncError = FolderSyncError(parent);
  if (syncError != 0) ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  ::close(parent);
  if (syncError == 0) return StepResult::Done();
  return StepResult::Failed(
      FailureCause::FromErrno(FailedFile::Destination, FailedStep::SyncFolder, syncError));
}

}  // namespace korvane
