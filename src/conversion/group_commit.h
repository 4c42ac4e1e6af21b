// Committing many finished replacements together, with one sync of each
// file system rather than one of each file. POSIX only.
#pragma once

#include <cstddef>

#include "conversion/failure_cause.h"
#include "conversion/replacement_file.h"

namespace korvane {

// How many finished replacements a group commits together at most. The record
// of named temporary files that an interruption removes holds twice that
// many (one group being synced and the next one being written) and one more,
// for a backup copied while a group is put in place.
constexpr std::size_t MaxReplacementsTogether = 512;

// The first part of ReplacementFile::Commit, for a group's commit: checks
// that every write succeeded, flushes, gives the file its final owner and
// mode and closes the stream, keeping the file open without one, so that
// the next replacement may be written. Nothing is synced or put in place.
// On failure the temporary file is removed.
StepResult FinishForGroup(ReplacementFile& file);

// Commits the `count` replacements `files`, each finished by FinishForGroup,
// as Commit would one by one, but with one sync for all of them, in two
// steps, so that the next files can be converted while a group's contents
// are synced.
// SyncTogether makes their contents durable together (one sync of each file
// system they are on, a sync of each file where that fails) and sets
// syncErrors[i] to 0 where files[i] is now durable, else to the system's
// error. It touches nothing but the files' descriptors, so it may run on a
// thread of its own (one with every signal blocked, so that interruptions
// are handled where the record of temporary files is kept) while other
// replacements are written; nothing else may be done to `files` meanwhile.
// PlaceSynced does the rest on the thread that made them: a file whose sync
// failed is abandoned with that error as its cause; of the others, those
// that keep a backup (ReplacementFile::KeepBackup) have it made, each folder
// that received one is synced once (a file whose backup or its folder's
// sync failed is abandoned), and only then are they put in place and each
// folder that received a name synced once. It sets
// committed[i] to whether files[i] is in place and durable, or to why not:
// one that failed has its temporary file removed and its destination as it
// was, and the others go on; one whose folder's sync failed (the cause's
// step FailedStep::SyncFolder) is in place, its name not durable. A destination that has appeared
// meanwhile is not replaced, as with Commit.
void SyncTogether(ReplacementFile* const* files, std::size_t count, int* syncErrors);
void PlaceSynced(ReplacementFile* const* files, std::size_t count, const int* syncErrors,
                 StepResult* committed);

}  // namespace korvane
