// The conversion's view of the file system: file lengths, file identity,
// buffered binary streams and the atomic replacement of the output file.
// Names are narrow strings handed to the operating system as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "conversion/failure_cause.h"

namespace korvane {

// Returns the length in bytes of the regular file `name`, or -1 when it cannot
// be opened, is not a regular file (a directory, FIFO, socket or device has no
// length to check against a record count) or its length cannot be taken.
// Lengths are 64-bit: files of 2 GiB and more are measured exactly.
std::int64_t GetFileLength(const std::string& name);

// What tells one file from another however it is named: the device (volume)
// and the inode (file index) on it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator<(const FileIdentity& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// On success fills *identity with that of the existing file `name` leads to
// (symbolic links followed) and returns true; returns false when `name`
// leads to no file.
bool IdentifyFile(const std::string& name, FileIdentity* identity);

// What an open file is and how it stands: which file, how long, and when its
// contents were last written (to the nanosecond where the system keeps it).
// Taken when a source is opened and again after it has been read, two
// unequal states mean the file was written while it was read. Renaming,
// linking or unlinking it, which leave what is read intact, change neither.
struct OpenFileState {
  FileIdentity identity;
  std::int64_t length = -1;
  std::int64_t writtenSeconds = 0;
  std::int64_t writtenNanoseconds = 0;
};

inline bool operator==(const OpenFileState& a, const OpenFileState& b) {
  return a.identity == b.identity && a.length == b.length && a.writtenSeconds == b.writtenSeconds &&
         a.writtenNanoseconds == b.writtenNanoseconds;
}
inline bool operator!=(const OpenFileState& a, const OpenFileState& b) { return !(a == b); }

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// Opens the regular file `name` for reading as a binary stream with a large
// fixed buffer, so that reading record by record costs few system calls.
// On failure (missing, unreadable or not a regular file) returns null and,
// when `cause` is given, says why there (the source, at the step of opening).
// At most one source stream may be open at a time: its buffer is shared.
Stream OpenSourceStream(const std::string& name, FailureCause* cause = nullptr);

// Fills *state from the regular file open as `stream`, taken from the open
// file itself (so it is the very file that is read), and returns true;
// returns false when it cannot be taken or the file is not a regular one.
bool DescribeOpenFile(std::FILE* stream, OpenFileState* state);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file opened later takes one of their numbers and
// receives what is meant for standard output or error (a progress line
// written into the new file). For a program's start-up, before it opens
// anything. Nothing to do on Windows, whose C runtime keeps the three
// numbers for the standard streams whether or not they are connected.
void ReserveStandardDescriptors();

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, so that
// the conversion reports a failed write and removes its temporary file,
// instead of the process being killed by SIGXFSZ with no message and a
// temporary file left. For a program's start-up; nothing to do on Windows.
void ReportFileSizeLimitAsWriteFailure();

#ifndef _WIN32
// Creates the folder `path` (mode 0777 less the umask) in its parent, which
// must exist and is reached as a destination's folder is: a link planted in
// a sticky world-writable folder by another user is not followed, whether
// or not the system protects such links itself. A link in place of `path`
// itself is never followed. On failure returns false with the cause in
// *cause (the destination's, at the step of creating).
bool CreateFolder(const std::string& path, FailureCause* cause);
#endif

// What the conversions of one batch find once and then share, rather than
// find again for each file: the folders their destinations are named in,
// each walked as a destination's folder is the first time it is needed and
// held open after (so a folder renamed meanwhile keeps the batch's later
// outputs too, as it keeps one file's), the process's umask and whether
// unnamed temporary files can be named. It must outlive every replacement
// that uses it. Windows finds nothing once: there it holds nothing.
class DestinationFolders {
 public:
  DestinationFolders() = default;
  DestinationFolders(const DestinationFolders&) = delete;
  DestinationFolders& operator=(const DestinationFolders&) = delete;
#ifndef _WIN32
  ~DestinationFolders();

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
#endif
};

// Removes the temporary files of the replacements in progress (every one of
// a group being committed together) where they have a name, and nothing
// else; an unnamed one needs nothing, as it vanishes with the process. Uses
// only async-signal-safe calls, for a handler that ends the process on a
// signal. On Windows, where the console's handler runs on a
// thread of its own, it first waits for a placement in progress to finish
// and keeps every later step of the replacement from starting. The
// replacement must not be used afterwards.
void RemovePendingTemporaryFile();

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
// be committed together (SyncTogether, then PlaceSynced).
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Abandons an uncommitted replacement, as Abort does.
  ~ReplacementFile();

  // Prepares the replacement of `destination`: Resolve, then Create. On
  // success returns true and stream() accepts the new contents. On failure
  // returns false and nothing has been created.
  bool Open(const std::string& destination);

  // Finds the file that `destination` leads to and holds its folder, creating
  // nothing. Returns false when the name is empty, a folder on the way is
  // missing or not writable, a link cannot be resolved or leads to no file
  // (dangling), a link lies in a sticky world-writable folder and belongs
  // neither to the user nor to the folder's owner, or the destination exists
  // and is not a regular file (a directory, FIFO, socket or device) or is one
  // the user may not write.
  bool Resolve(const std::string& destination);

  // After a successful Resolve: fills *identity with that of the existing
  // file to be replaced and returns true; returns false when a new file is
  // to be created.
  bool ReplacedIdentity(FileIdentity* identity) const;

  // After a successful Resolve: creates the temporary file. On success
  // returns true and stream() accepts the new contents; on failure returns
  // false and nothing is left.
  bool Create();

  // The stream the new contents are written to; valid between a successful
  // Open and Commit or Abort.
  std::FILE* stream() const { return stream_; }

  // Reserves room for `bytes` bytes of new contents up front, so that a full
  // disk (or a file-size limit the file would pass) shows before anything
  // is copied. Returns false only when the room is known not to be there; a
  // file system that cannot reserve says yes.
  bool Reserve(std::int64_t bytes);

  // Finishes the replacement: checks that every write succeeded, flushes,
  // syncs, closes and renames the new file over the destination, which keeps
  // its owner and group (where the user may set them) and every mode bit; a
  // new file gets 0666 less the umask. On success returns true. On failure
  // returns false, removes the temporary file and leaves the destination as
  // it was; also when there was no destination at Open but a file has
  // appeared under its name since: that file is not replaced.
  bool Commit();

  // Closes and removes the temporary file; the destination is untouched.
  void Abort();

#ifndef _WIN32
  // Makes Resolve, Create and Finish take what `folders` found once (which
  // must outlive this replacement) rather than find it again.
  void ShareFolders(DestinationFolders* folders) { folders_ = folders; }
#endif

  // Why the last Open, Resolve, Create, Reserve, Finish or Commit that
  // returned false failed (or, after PlaceSynced, why this replacement was
  // not committed): the destination, the step, and the system's error or the
  // refusal.
  const FailureCause& failure() const { return failure_; }

#ifndef _WIN32
  // The first part of Commit, for a group's commit: checks that every write
  // succeeded, flushes, gives the file its final owner and mode and closes
  // the stream, keeping the file open without one, so that the next
  // replacement may be written. Nothing is synced or put in place. On
  // failure returns false and removes the temporary file.
  bool Finish();
#endif

 private:
  bool CreateTemporary();
  // Records `cause` as the failure; returns false for the caller to return.
  bool Fail(const FailureCause& cause);
  // Records the system's error of a failed `step`, unless `succeeded`;
  // returns `succeeded`.
  bool Check(bool succeeded, FailedStep step);
#ifndef _WIN32
  friend void SyncTogether(ReplacementFile* const* files, std::size_t count, int* syncErrors);
  friend void PlaceSynced(ReplacementFile* const* files, std::size_t count, const int* syncErrors,
                          bool* committed);
  // The steps of Commit after Finish, each removing the temporary file on
  // failure: the sync of the file's contents, putting it in place, and the
  // sync of its folder that makes the new name durable.
  bool SyncContents();
  bool Place();
  void SyncFolder();
  // Takes the outcome of the contents' sync, 0 or the system's error: true
  // for 0; otherwise records the failure and removes the temporary file.
  bool KeepIfSynced(int syncError);
  // The last step of PlaceSynced, for all of `files` at once.
  static void SyncFoldersOnce(ReplacementFile* const* files, std::size_t count, const bool* placed);
  // Unnamed temporary files exist on Linux only.
  bool LinkTemporary(int fd);
  bool PlaceUnnamed(int fd);
  bool PlaceNamed();
  // Records the temporary file's name, also for RemovePendingTemporaryFile;
  // false when the record is full.
  bool SetTemporary(const std::string& name);
  void ForgetTemporary();
  void CloseFinished();
  void CloseFolder();
  // The umask a new file's mode is taken from; unused for a replacement.
  mode_t NewFileUmask() const;
#else
  // Gives the complete temporary file, open as `temporary`, the attributes
  // and security of the file it replaces.
  bool DescribeAsReplaced(void* temporary);
  // Renames it, through its handle, in the destination's place.
  bool Place(void* temporary);
  // The same by name, for a system that renames no open file.
  bool PlaceByName(const std::wstring& target);
#endif

  std::FILE* stream_ = nullptr;
#ifdef _WIN32
  std::string target_;  // the file to replace or create
#else
  int folder_ = -1;         // the destination's folder, held open
  bool ownsFolder_ = true;  // false while folder_ is one of folders_'s
  DestinationFolders* folders_ = nullptr;
  std::string name_;         // the file to replace or create, in that folder
  struct stat replaced_ {};  // the status of the file replaced
  int finished_ = -1;        // the temporary file, held open after Finish
  int pendingSlot_ = -1;     // its place in the record of named temporary files
#endif
  std::string temporary_;  // the temporary file's name, empty while unnamed
  bool unnamed_ = false;   // created without a name, linked at Commit
  bool replacesExisting_ = false;
  FailureCause failure_;
  FileIdentity replacedIdentity_;  // the file replaced, when replacesExisting_
};

#ifndef _WIN32
// How many finished replacements a group commits together at most. The record
// of named temporary files that an interruption removes holds twice that
// many: one group being synced and the next one being written.
constexpr std::size_t MaxReplacementsTogether = 512;

// Commits the `count` replacements `files`, each finished by Finish, as
// Commit would one by one, but with one sync for all of them, in two steps,
// so that the next files can be converted while a group's contents are
// synced.
// SyncTogether makes their contents durable together (one sync of each file
// system they are on, a sync of each file where that fails) and sets
// syncErrors[i] to 0 where files[i] is now durable, else to the system's
// error. It touches nothing but the files' descriptors, so it may run on a
// thread of its own (one with every signal blocked, so that interruptions
// are handled where the record of temporary files is kept) while other
// replacements are written; nothing else may be done to `files` meanwhile.
// PlaceSynced does the rest on the thread that made them: a file whose sync
// failed is abandoned with that error as its failure; the others are put in
// place, then each folder that received a name is synced once. It sets
// committed[i] to whether files[i] is in place and durable; one that failed
// has its temporary file removed, its destination as it was and its
// failure() set, and the others go on. A destination that has appeared
// meanwhile is not replaced, as with Commit.
void SyncTogether(ReplacementFile* const* files, std::size_t count, int* syncErrors);
void PlaceSynced(ReplacementFile* const* files, std::size_t count, const int* syncErrors,
                 bool* committed);
#endif

// Where a conversion into `destination` would put the new file, found as
// ReplacementFile::Open finds it (links followed one step at a time, with no
// limit on the name's length).
struct DestinationPlace {
  // The folder that would hold it, by identity, and its name there; also
  // where a link leads to no file yet, as an earlier conversion may create
  // that file. Empty where the system cannot tell (Windows).
  std::string where;
  bool exists = false;  // whether a file is there now, to be replaced
  FileIdentity file;    // which file, when one is there
};

// Fills *place for `destination` and returns true; false when a conversion
// into it would be refused. Each folder is walked once for all the
// destinations asked about with the same `folders` (on Linux).
bool LocateDestination(const std::string& destination, DestinationPlace* place,
                       DestinationFolders& folders);

}  // namespace korvane
