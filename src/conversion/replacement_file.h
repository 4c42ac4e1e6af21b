// The atomic replacement of a conversion's output file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "conversion/failure_cause.h"
#include "conversion/file_identity.h"
#include "conversion/source_file.h"

namespace korvane {

class DestinationFolders;

// A new file that takes the place of `destination` only once it is complete.
//
// The contents go to a temporary file in the folder of the file finally
// named by `destination` (symbolic links are followed, so a link stays a link
// and its target is replaced). That folder is held open from Open on, and
// every later step works inside it, so a folder renamed or swapped meanwhile
// cannot redirect the output. Commit syncs the temporary file and renames it
// over that file; until then, and after any failure, the destination is
// exactly as it was: absent, or the old file byte for byte.
//
// The temporary file is unnamed where the file system allows it: it vanishes
// with the process if the conversion is killed, and is named only when it is
// complete (straight under the destination's name if there is none, else
// under a hidden name renamed over the destination at once). Elsewhere it is
// a hidden file named ".<destination>.korvane-tmp-XXXXXX" from the start.
// Either is created for the user alone (mode 0600) and gets its final owner
// and mode only once complete, so no one else can read it half-written.
//
// On Windows the temporary file is named from the start, held open without
// sharing until it is placed, and renamed through that handle over the
// destination; it first gets the destination's attributes and security. A
// destination another program holds is waited for, about two seconds at
// each step, before the replacement gives up.
// At most one replacement may be written at a time: its stream buffer is
// shared. On Linux up to MaxReplacementsTogether finished ones may wait to
// be committed together (group_commit.h).
//
// Every step that can fail says why when it does: the destination, the
// step, and the system's error or the refusal.
class ReplacementFile {
 public:
  ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Abandons an uncommitted replacement, as Abort does.
  ~ReplacementFile();

  // Prepares the replacement of `destination`: Resolve, then Create. On
  // success stream() accepts the new contents. On failure nothing has been
  // created.
  StepResult Open(const std::string& destination);

  // Finds the file that `destination` leads to and holds its folder, creating
  // nothing. Fails when the name is empty, a folder on the way is missing or
  // not writable, a link cannot be resolved or leads to no file (dangling),
  // a link lies in a sticky world-writable folder and belongs neither to the
  // user nor to the folder's owner, or the destination exists and is not a
  // regular file (a directory, FIFO, socket or device) or is one the user may
  // not write.
  StepResult Resolve(const std::string& destination);

  // After a successful Resolve: the identity of the existing file to be
  // replaced; none when a new file is to be created.
  std::optional<FileIdentity> ReplacedIdentity() const;

  // After a successful Resolve: creates the temporary file. On success
  // stream() accepts the new contents; on failure nothing is left.
  StepResult Create();

  // The stream the new contents are written to; valid between a successful
  // Open and Commit or Abort.
  std::FILE* stream() const;

  // Reserves room for `bytes` bytes of new contents up front, so that a full
  // disk (or a file-size limit the file would pass) shows before anything
  // is copied. Fails only when the room is known not to be there; a file
  // system that cannot reserve says yes.
  StepResult Reserve(std::int64_t bytes);

  // Finishes the replacement: checks that every write succeeded, flushes,
  // syncs, closes and renames the new file over the destination, which keeps
  // its owner and group (where the user may set them) and every mode bit; a
  // new file gets 0666 less the umask. On failure removes the temporary file
  // and leaves the destination as it was; also when there was no destination
  // at Open but a file has appeared under its name since: that file is not
  // replaced. MakeDurable, then PutInPlace.
  StepResult Commit();

  // The first part of Commit: checks that every write succeeded, flushes
  // and syncs the new file. Until PutInPlace the replacement may still be
  // abandoned with Abort, the destination untouched. On failure removes the
  // temporary file.
  StepResult MakeDurable();

  // The rest of Commit, after a successful MakeDurable: gives the new file
  // its place under the destination's name and makes that name durable.
  StepResult PutInPlace();

  // Closes and removes the temporary file; the destination is untouched.
  void Abort();

  // Keeps the file replaced, when there is one, as a backup: the name of
  // the file finally replaced (a link's target) followed by `suffix`. The
  // backup is the replaced file itself, hard-linked under a hidden name and
  // renamed over any earlier backup, or where the file system has no hard
  // links a synced copy of it; its folder is synced before the new file
  // takes the name, so that after a power cut at any instant the name leads
  // to the old file or to the new one with the complete old file as its
  // backup. A backup that cannot be made fails the commit (FailedStep::
  // Backup), the destination as it was. Given before Commit.
  void KeepBackup(const std::string& suffix);

  // For a replacement of the very file being read, described by `read` when
  // it was opened: its cached pages stay, as they are about to be read, and
  // it is replaced only while it still is as it was read. One written or
  // replaced since is left alone: the commit fails with the source's
  // Refusal::SourceChanged at the step of placing. Given before Create.
  void ReplaceOnlyAsRead(const OpenFileState& read);

  // Makes Resolve, Create and the commit take what `folders` found once
  // (which must outlive this replacement) rather than find it again.
  void ShareFolders(DestinationFolders* folders);

  // The platform's side, defined with its code.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  // Whether a Resolve has succeeded and the replacement has not ended since.
  bool Resolved() const;
  // The platform's part of Create and Reserve, once they are known to apply.
  StepResult CreateTemporary();
  StepResult ReserveRoom(std::int64_t bytes);

  struct ImplDeleter {
    void operator()(Impl* impl) const;
  };
  std::unique_ptr<Impl, ImplDeleter> impl_;
  std::optional<FileIdentity> replaced_;  // the file the last Resolve found, if any
};

// The cause given when a step of the replacement is asked for out of turn
// (Create before Resolve, Reserve without a stream): a mistake of the caller.
FailureCause OutOfTurn(FailedStep step);

}  // namespace korvane
