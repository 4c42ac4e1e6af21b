/*
 * Keeps, for one batch on POSIX, the folders already walked to destinations, held open by path,
 * along with the umask and whether /proc is present, each read only when first asked for.
 * LocateDestination hands the set to ResolveDestination. It then turns the resolved folder and
 * name into a key that two names for one place share. Held descriptors are closed only by Impl's
 * destructor.
 */
#include "conversion/destination_folders_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "conversion/folder_walk.h"
#include "conversion/posix_files.h"
#include "conversion/resolve_destination_posix.h"

namespace korvane {
namespace {

// Folders walked once are kept open for this many folders at most; any
// further one is walked for each file, as without sharing.
constexpr std::size_t MaxSharedFolders = 16;

}  // namespace

// Reads the umask from the octal Umask line of /proc/self/status ("Umask:\t0022" gives 022, that
// is 18); the "e" mode opens it close-on-exec.
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  // Without /proc the umask can only be read by setting one and putting the old one back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A searchable /proc/self/fd is taken as the sign that a descriptor can be named through /proc.
bool ProcessFilesShown() { return ::access("/proc/self/fd", X_OK) == 0; }

DestinationFolders::DestinationFolders() : impl_(new Impl) {}

DestinationFolders::~DestinationFolders() = default;

void DestinationFolders::ImplDeleter::operator()(Impl* impl) const { delete impl; }

DestinationFolders::Impl::~Impl() {
  for (const auto& folder : folders_) CloseKeepingErrno(folder.second.descriptor);
}

int DestinationFolders::Impl::Open(const std::string& path, int* linksLeft, Refusal* refusal,
                                   bool* kept) {
  const auto known = folders_.find(path);
  *kept = true;
  // A reused folder costs the links its first walk followed, so the budget runs down as if it were
  // walked again. A walk that took linksLeft from 40 to 38 stored 2, and each reuse takes 2 more.
  if (known != folders_.end()) {
    *linksLeft -= known->second.linksFollowed;
    return known->second.descriptor;
  }
  const int before = *linksLeft;
  const int folder = OpenFolder(AT_FDCWD, path, linksLeft, refusal);
  *kept = folder >= 0 && folders_.size() < MaxSharedFolders;
  if (*kept) folders_.emplace(path, Folder{folder, before - *linksLeft});
  return folder;
}

mode_t DestinationFolders::Impl::Umask() {
  // -1 marks not yet read; the first answer is kept for the whole batch.
  if (umask_ < 0) umask_ = static_cast<int>(CurrentUmask());
  return static_cast<mode_t>(umask_);
}

bool DestinationFolders::Impl::UnnamedFilesNameable() {
  if (nameable_ < 0) nameable_ = ProcessFilesShown() ? 1 : 0;
  return nameable_ == 1;
}

bool LocateDestination(const std::string& destination, DestinationPlace* place,
                       DestinationFolders& folders) {
  const Expected<ResolvedDestination> resolved =
      ResolveDestination(destination, DanglingLinks::Accepted, &folders);
  if (!resolved) return false;
  struct stat folder;
  const bool located = ::fstat(resolved->folder, &folder) == 0;
  // Only a descriptor the resolution owns is closed; one held by the folders stays open for later
  // destinations.
  if (resolved->ownsFolder) CloseKeepingErrno(resolved->folder);
  if (!located) return false;
  // Device 2049, inode 131 and out.mdt give "2049:131/out.mdt", so paths that reach one folder by
  // different links get equal keys.
  place->where =
      std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + resolved->name;
  place->exists = resolved->exists;
  if (resolved->exists) place->file = IdentityOf(resolved->status);
  return true;
}

}  // namespace korvane
