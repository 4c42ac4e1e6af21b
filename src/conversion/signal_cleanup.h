// Removing the conversion's named temporary files when a signal ends the
// process (POSIX; Windows has no signals).
#pragma once

namespace korvane {

// Makes every signal whose default action ends the process remove the named
// temporary files of the replacements in progress (as
// RemoveUnplacedTemporaryFiles), then run `beforeEnding` when it is given
// (async-signal-safe calls only), and then end the process as killed by that
// signal, so that whoever started it sees it killed as without the handler.
//
// Not among them: SIGKILL and SIGSTOP, which cannot be caught; SIGPIPE and
// SIGXFSZ, which the command line ignores so that the write fails and is
// reported instead; the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP, SIGSYS), after which no state can be trusted and which
// the sanitizers take; and the real-time signals below SIGRTMIN, which the C
// library keeps for its threads.
//
// A signal ignored when the program started (nohup, a background job's
// Ctrl-C) stays ignored. For a program's start-up, before any conversion;
// the handlers stay for the whole process, and may run on any thread.
void CleanUpOnTerminatingSignals(void (*beforeEnding)() = nullptr);

}  // namespace korvane
