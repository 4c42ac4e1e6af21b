// Opening folders one component at a time, so that no symbolic link planted
// by another user in a shared folder is followed. POSIX only.
#pragma once

#include <sys/stat.h>

#include <string>

#include "conversion/failure_cause.h"

namespace korvane {

// Symbolic links followed before a destination counts as a loop (as the kernel).
constexpr int MaxLinkHops = 40;

// Opens the folder `name` inside the open folder `base` (AT_FDCWD for the
// working folder). A folder that may be written and searched but not listed
// is held by an O_PATH descriptor, which serves for everything but syncing
// it. With `flags` O_NOFOLLOW a link is not followed: the open fails (ELOOP
// or ENOTDIR). Returns -1 on failure.
int OpenFolderAt(int base, const char* name, int flags);

// In a sticky, world-writable folder (such as /tmp) anyone may plant a link,
// so one is followed only when it belongs to the user or to the folder's
// owner: the kernel's rule for such folders, applied whether or not the
// system has it switched on. `link` is the link's own status.
bool MayFollowLink(int folder, const struct stat& link);

// Reads the target of the link `name` in the open folder `folder`.
bool ReadLink(int folder, const std::string& name, std::string* target);

// Opens the folder `path` (relative to the open folder `base` when `path` is
// relative) one component at a time, so that every symbolic link on the way
// is met in the open folder that holds it and followed only where
// MayFollowLink allows; the kernel would check only the last one. A link's
// target is walked the same way. Each link followed takes one of
// *linksLeft; none left counts as a loop. Returns -1 on failure, with errno
// set, or *refusal where a link was not followed.
int OpenFolder(int base, const std::string& path, int* linksLeft, Refusal* refusal);

// Opens the folder that holds `path`, as OpenFolder.
int OpenFolderOf(int base, const std::string& path, int* linksLeft, Refusal* refusal);

// `path` without the separators it ends in ("out/" is the folder "out"),
// the root left whole.
std::string WithoutTrailingSeparators(std::string path);

// The status of what `path` names (a link at its end followed), or the
// cause of finding nothing there (the destination's, at the step of
// resolving). The folders on the way are reached as a destination's are,
// one at a time, so that a name of any length is looked up: the system
// takes at most PATH_MAX bytes in one call.
Expected<struct stat> LookUpPath(const std::string& path);

}  // namespace korvane
