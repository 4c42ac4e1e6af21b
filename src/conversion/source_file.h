// The files a conversion reads: their lengths, their identity, and the
// buffered binary stream a source is read through. Names are UTF-8 as given:
// POSIX hands their bytes to the system as they are; Windows converts them
// exactly to UTF-16 for its wide-character API, and refuses a name that
// has no exact UTF-16 form.
#pragma once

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

// Fills *state from the regular file open as `stream`, taken from the open
// file itself (so it is the very file that is read), and returns true;
// returns false when it cannot be taken or the file is not a regular one.
bool DescribeOpenFile(std::FILE* stream, OpenFileState* state);

}  // namespace korvane
