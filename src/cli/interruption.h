// What the command-line converter does when it is interrupted.
#pragma once

#include <cstddef>

namespace korvane::cli {

// Makes an interruption (every signal whose default action ends the process
// and that can be cleaned up after, as CleanUpOnTerminatingSignals lists
// them: SIGINT as from Ctrl-C, SIGTERM, SIGHUP, SIGALRM, the real-time
// signals...; on Windows a console Ctrl-C, Ctrl-Break or close) remove the
// temporary file of the conversion in progress, so that the destination is
// left as it was, and then end the process as the interruption would have.
// Signals that were ignored when the program started stay ignored. For the
// program's entry point, before any conversion; the handlers stay for the
// whole process.
void InstallInterruptionCleanup();

// Records that a progress line `width` bytes wide stands on standard error
// (0: none), so that an interruption first wipes it and ends the line: the
// prompt of the shell that started the converter then starts on a line of
// its own.
void ShowingProgressLine(std::size_t width);

}  // namespace korvane::cli
