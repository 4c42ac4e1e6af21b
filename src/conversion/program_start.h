// What a program does once at its start, before it opens any file, so that
// the conversions it runs later fail in the open rather than silently.
#pragma once

namespace korvane {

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

}  // namespace korvane
