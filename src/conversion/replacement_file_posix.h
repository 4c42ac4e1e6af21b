// The POSIX side of ReplacementFile: the destination's folder held open, the
// temporary file (unnamed where it can be), and the steps of its commit,
// which a group's commit takes one by one. POSIX only.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "conversion/failure_cause.h"
#include "conversion/replacement_file.h"

namespace korvane {

struct ReplacementFile::Impl {
  std::FILE* stream = nullptr;
  int folder = -1;         // the destination's folder, held open
  bool ownsFolder = true;  // false while folder is one of folders's
  DestinationFolders* folders = nullptr;
  std::string name;  // the file to replace or create, in that folder
  bool replacesExisting = false;
  struct stat replaced {};            // the status of the file replaced
  std::string temporary;              // the temporary file's name, empty while unnamed
  bool unnamed = false;               // created without a name, linked when placed
  int finished = -1;                  // the temporary file, held open after EndWriting
  int pendingSlot = -1;               // its place in the record of named temporary files
  std::string backupSuffix;           // empty for no backup
  std::optional<OpenFileState> read;  // the source that is replaced, as read

  StepResult CreateTemporary();
  StepResult Reserve(std::int64_t bytes);
  // The steps of a commit, each removing the temporary file on failure:
  // the checks and flush that end the writing (the file is then held open
  // without a stream, so that the next replacement may be written), the
  // sync of the file's contents, putting it in place, and the sync of its
  // folder that makes the new name durable (whose failure leaves the file in
  // place: its cause's step is FailedStep::SyncFolder).
  StepResult EndWriting();
  StepResult SyncContents();
  // Takes the outcome of the contents' sync, 0 or the system's error: done
  // for 0; otherwise fails with it and removes the temporary file.
  StepResult KeepIfSynced(int syncError);
  // The backup of the replaced file, when one is asked for: linked (or
  // copied and synced) and renamed over its backup name, not yet synced;
  // and the end of the sync of its folder with `error`, which fails the
  // replacement (the destination as it was) unless the backup is durable.
  bool MakesBackup() const;
  StepResult MakeBackup();
  StepResult EndBackupSync(int error);
  StepResult Place();
  StepResult SyncFolder();
  // The parts of SyncFolder, for a group whose files share folders: the
  // sync of the folder itself, 0 or the error (EBADF for a folder held
  // without being listable); and the end of the commit with `error`, the
  // outcome of whatever made the name durable, letting go of the file and
  // the folder.
  int SyncFolderItself() const;
  StepResult EndFolderSync(int error);
  // The error of syncing the folder, or of what stands in for that where
  // it cannot be synced by itself.
  int FolderSyncError() const;
  void Abort();
  // Lets go of the finished file and of the folder.
  void CloseFinished();

 private:
  // Unnamed temporary files exist on Linux only.
  bool LinkTemporary(int fd);
  bool PlaceUnnamed(int fd);
  bool PlaceNamed();
  // The backup as a copy of the replaced file, for a file system without
  // hard links.
  StepResult CopyBackup(const std::string& backupName);
  // Records the temporary file's name, also for RemoveUnplacedTemporaryFiles;
  // false when the record is full.
  bool SetTemporary(const std::string& name);
  void ForgetTemporary();
  void CloseFolder();
  // The umask a new file's mode is taken from; unused for a replacement.
  mode_t NewFileUmask() const;
};

}  // namespace korvane
