// What the command-line converter does when it is interrupted.
#pragma once

namespace korvane::cli {

// Makes an interruption (SIGINT as from Ctrl-C, SIGTERM and SIGHUP; on
// Windows a console Ctrl-C, Ctrl-Break or close) remove the temporary file of
// the conversion in progress, so that the destination is left as it was, and
// then end the process as the interruption would have. Signals that were
// ignored when the program started stay ignored. For the program's entry
// point, before any conversion; the handlers stay for the whole process.
void RemoveTemporaryFileOnInterruption();

}  // namespace korvane::cli
