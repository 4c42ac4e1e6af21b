/*
 * Resolves a destination path to an open folder descriptor and a name in it, the place a write
 * would reach, following symbolic links one hop at a time relative to each link's folder. Each
 * pass stats the name without following it. A missing name ends the walk with exists false. A link
 * opens its target's folder and the walk repeats there. A writable regular file ends it with its
 * status. Every failure breaks to one exit, which closes an owned folder and reports either the
 * refusal or the saved errno.
 */
#include "conversion/resolve_destination_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "conversion/destination_folders_posix.h"
#include "conversion/file_names.h"
#include "conversion/folder_walk.h"
#include "conversion/posix_files.h"

namespace korvane {

Expected<ResolvedDestination> ResolveDestination(const std::string& destination,
                                                 DanglingLinks dangling,
                                                 DestinationFolders* folders) {
  int linksLeft = MaxLinkHops;
  Refusal refusal = Refusal::None;
  bool keptByFolders = false;
  // A folder taken from `folders` may be kept there, and then this function must not close it.
  int folder = folders != nullptr ? folders->impl().Open(DirectoryOf(destination), &linksLeft,
                                                         &refusal, &keptByFolders)
                                  : OpenFolderOf(AT_FDCWD, destination, &linksLeft, &refusal);
  bool ownsFolder = !keptByFolders;
  std::string name = BaseNameOf(destination);
  bool throughLink = false;
  while (folder >= 0) {
    if (!NamesAFile(name)) {
      // "", "dir/", "." and ".." name no file that could be written.
      errno = ENOENT;
      // An empty destination keeps no refusal, so it fails with ENOENT itself.
      if (!destination.empty()) refusal = Refusal::IsFolder;
      break;
    }
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Other errors fail. So does a missing target reached through a link when dangling links are
      // refused.
      if (errno != ENOENT || (throughLink && dangling == DanglingLinks::Refused)) break;
      return ResolvedDestination{folder, name, false, {}, ownsFolder};
    }
    if (S_ISLNK(status.st_mode)) {
      std::string link;
      if (--linksLeft < 0) {
        errno = ELOOP;
        break;
      }
      if (!MayFollowLink(folder, status)) {
        refusal = Refusal::UntrustedLink;
        break;
      }
      if (!ReadLink(folder, name, &link)) break;
      // The link is read relative to the current folder, so that folder is closed only after the
      // next one is open. After any hop the folder is always owned.
      const int next = OpenFolderOf(folder, link, &linksLeft, &refusal);
      if (ownsFolder) CloseKeepingErrno(folder);
      folder = next;
      ownsFolder = true;
      name = BaseNameOf(link);
      throughLink = true;
      continue;
    }
    if (!S_ISREG(status.st_mode)) {
      refusal = NotRegularFile(status.st_mode);
      break;
    }
    // A file the user may not write is not replaced either: renaming over
    // it would only need the folder's permission.
    if (::faccessat(folder, name.c_str(), W_OK, 0) != 0) break;
    return ResolvedDestination{folder, name, true, status, ownsFolder};
  }
  // errno is saved before the close below.
  const int error = errno;
  if (folder >= 0 && ownsFolder) CloseKeepingErrno(folder);
  // Through a link, a file or folder that is not there makes the link dangle.
  if (refusal == Refusal::None && throughLink && error == ENOENT) refusal = Refusal::DanglingLink;
  return StepResult::Failed(
      refusal != Refusal::None
          ? FailureCause::Refused(FailedFile::Destination, FailedStep::Resolve, refusal)
          : FailureCause::FromErrno(FailedFile::Destination, FailedStep::Resolve, error));
}

}  // namespace korvane
