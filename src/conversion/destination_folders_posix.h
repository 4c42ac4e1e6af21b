// The POSIX side of DestinationFolders: the folders a batch has walked, held
// open, and the facts about the process it has read once. POSIX only.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "conversion/destination_folders.h"
#include "conversion/failure_cause.h"

namespace korvane {

struct DestinationFolders::Impl {
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  // The folder `path` (relative to the working folder) open, walked as a
  // destination's folder is the first time; *linksLeft is reduced by the
  // links that walk followed. Sets *kept to whether it is held here (the
  // caller must not close it) or, past a few folders, handed over for the
  // caller to close. Returns -1 with errno set (and *refusal where a link
  // was not followed) when it cannot be opened; that is not kept, so the
  // next call walks again.
  int Open(const std::string& path, int* linksLeft, Refusal* refusal, bool* kept);

  // The process's umask, as it was when first asked for.
  mode_t Umask();

  // Whether an unnamed file can be given a name (/proc is there), as it was
  // when first asked.
  bool UnnamedFilesNameable();

 private:
  struct Folder {
    int descriptor;
    int linksFollowed;
  };
  std::map<std::string, Folder> folders_;
  int umask_ = -1;  // -1 until read
  int nameable_ = -1;
};

// The process's umask, read without changing it where the system shows it
// (setting it, even for an instant, would touch files other threads create).
mode_t CurrentUmask();

// Whether /proc is there to name an unnamed file by.
bool ProcessFilesShown();

}  // namespace korvane
