// The files a conversion reads: their lengths, their identity, and the
// buffered binary stream a source is read through. Names are UTF-8 as given:
// POSIX hands their bytes to the system as they are; Windows converts them
// exactly to UTF-16 for its wide-character API, and refuses a name that
// has no exact UTF-16 form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "conversion/failure_cause.h"
#include "conversion/file_identity.h"

namespace korvane {

// Returns the length in bytes of the regular file `name`, or -1 when it cannot
// be opened, is not a regular file (a directory, FIFO, socket or device has no
// length to check against a record count) or its length cannot be taken.
// Lengths are 64-bit: files of 2 GiB and more are measured exactly.
std::int64_t GetFileLength(const std::string& name);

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
// On failure (missing, unreadable or not a regular file) gives why: the
// source, at the step of opening. At most one source stream may be open at
// a time: its buffer is shared.
Expected<Stream> OpenSourceStream(const std::string& name);

// Keeps other programs from writing the source while it is read, where the
// system can. On Linux it is a read lease on the open source: no program
// gets one while another holds the file open for writing (a writable shared
// mapping included), and any later open for writing or truncation breaks
// it, that program waiting until the lease is let go (at most the kernel's
// lease-break-time). None is taken where the user neither owns the file nor
// has CAP_LEASE, where leases are switched off (fs.leases-enable), or on a
// file system where a writer elsewhere breaks none (FUSE, overlayfs,
// network file systems): there only the check of the source's identity,
// length and time of last write (DescribeOpenFile) stands. On Windows,
// where the source is opened without write sharing, it holds nothing.
class ReadLease {
 public:
  ReadLease() = default;
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  ~ReadLease() { Release(); }

  // Takes the lease on the source open as `stream`, before any of it is
  // read. Fails, with the source's cause HeldForWriting at the step of
  // opening, when another program holds it open for writing; where no
  // lease can be had, succeeds holding none.
  StepResult Take(std::FILE* stream);

  // False once a program has asked to write the source since Take: what is
  // read from then on may be part old, part new. Always true without a lease.
  bool Unbroken() const;

  // Lets writers in; to be called as soon as the last read is checked, so
  // that no program waits on a conversion's sync.
  void Release();

 private:
  int descriptor_ = -1;  // the source's, while the lease is held
};

// Reads the first bytes of the regular file `name` into `head`, at most
// `capacity` of them (fewer only where the file is shorter), with their
// number in *headLength and the file's length in *length, changing nothing:
// no lock, no lease, and on Linux not even the time of last access where
// the system allows it (the file's owner). Others may go on reading and
// writing the file meanwhile. On failure (missing, unreadable or not a
// regular file) gives why: the source, at the step that failed.
StepResult ReadFileHead(const std::string& name, unsigned char* head, std::size_t capacity,
                        std::size_t* headLength, std::int64_t* length);

// Fills *state from the regular file open as `stream`, taken from the open
// file itself (so it is the very file that is read), and returns true;
// returns false when it cannot be taken or the file is not a regular one.
bool DescribeOpenFile(std::FILE* stream, OpenFileState* state);

}  // namespace korvane
