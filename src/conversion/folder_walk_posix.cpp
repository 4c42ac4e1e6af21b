/*
 * Walks POSIX paths one component at a time from an open folder descriptor, so each symbolic link
 * is met in the folder that holds it and judged there by MayFollowLink. OpenFolder keeps a stack
 * of pending components. A followed link's target is pushed on top, so it is walked before the
 * rest of the path, and each link spends one of the caller's budget. LookUpPath walks to the
 * parent folder this way, then stats the last component with a link there followed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "conversion/file_names.h"
#include "conversion/folder_walk.h"
#include "conversion/posix_files.h"

namespace korvane {
namespace {

// Pushes the components of `path` onto `pending` so that the first is on top.
void PushComponents(const std::string& path, std::vector<std::string>* pending) {
  std::vector<std::string> components;
  std::size_t start = 0;
  // The <= takes the text after the last slash too. Empty parts and "." are dropped, and ".." is
  // kept for openat to resolve: "a//./b/" gives a and b.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }
  // Pushed in reverse, so pending.back() is the path's first component.
  pending->insert(pending->end(), components.rbegin(), components.rend());
}

}  // namespace

int OpenFolderAt(int base, const char* name, int flags) {
  int fd = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  // A folder that may be searched but not read refuses O_RDONLY with EACCES; O_PATH still reaches
  // it.
  if (fd < 0 && errno == EACCES)
    fd = ::openat(base, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
  return fd;
}

bool MayFollowLink(int folder, const struct stat& link) {
  struct stat status;
  if (::fstat(folder, &status) != 0) return false;
  // Shared means sticky and writable by others; a folder that cannot be stat'ed refuses every
  // link.
  const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

bool ReadLink(int folder, const std::string& name, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    // readlinkat cuts a long target without saying so and writes no terminator, so a result that
    // fills the buffer may be cut. The buffer then doubles, from 256 to 512 and on, until the
    // target fits.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int OpenFolder(int base, const std::string& path, int* linksLeft, Refusal* refusal) {
  const bool absolute = !path.empty() && path[0] == '/';
  // A relative path starts from a fresh descriptor for base, so closing current never closes the
  // caller's base; an empty path returns just that descriptor.
  int current = absolute ? OpenFolderAt(AT_FDCWD, "/", 0) : OpenFolderAt(base, ".", 0);
  std::vector<std::string> pending;
  PushComponents(path, &pending);
  while (current >= 0 && !pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    int next = OpenFolderAt(current, part.c_str(), O_NOFOLLOW);
    // O_NOFOLLOW makes a link fail with ELOOP or ENOTDIR; fstatat then tells a link from a plain
    // non-folder, which stays a failure with the open's errno.
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat status;
      std::string target;
      // The budget is spent before the trust check; once it goes below zero the link is not
      // followed and the open's error stands.
      if (::fstatat(current, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode) && --*linksLeft >= 0) {
        if (!MayFollowLink(current, status)) {
          *refusal = Refusal::UntrustedLink;
        } else if (ReadLink(current, part, &target) && !target.empty()) {
          PushComponents(target, &pending);
          // current stays open, so the target's first component is looked up in the folder that
          // held the link.
          if (target[0] != '/') continue;  // walked on from the folder holding the link
          // An absolute target restarts from the root; its components already sit on the stack.
          next = OpenFolderAt(AT_FDCWD, "/", 0);
        }
      }
    }
    // For a refused or unreadable link next is still -1, so the loop ends and -1 is returned.
    CloseKeepingErrno(current);
    current = next;
  }
  return current;
}

int OpenFolderOf(int base, const std::string& path, int* linksLeft, Refusal* refusal) {
  return OpenFolder(base, DirectoryOf(path), linksLeft, refusal);
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Expected<struct stat> LookUpPath(const std::string& path) {
  const std::string trimmed = WithoutTrailingSeparators(path);
  int linksLeft = MaxLinkHops;
  Refusal refusal = Refusal::None;
  const int parent = OpenFolderOf(AT_FDCWD, trimmed, &linksLeft, &refusal);
  if (parent < 0 && refusal != Refusal::None) {
    return StepResult::Failed(
        FailureCause::Refused(FailedFile::Destination, FailedStep::Resolve, refusal));
  }
  if (parent < 0) return DestinationError(FailedStep::Resolve);
  const std::string name = BaseNameOf(trimmed);  // empty for the root
  struct stat status;
  // The root has no name, so "." stats the root itself; flags 0 follow a link in the last
  // component.
  const bool found = ::fstatat(parent, name.empty() ? "." : name.c_str(), &status, 0) == 0;
  // CloseKeepingErrno leaves fstatat's errno in place for DestinationError.
  CloseKeepingErrno(parent);
  if (!found) return DestinationError(FailedStep::Resolve);
  return status;
}

}  // namespace korvane
