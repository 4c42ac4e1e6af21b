// The temporary files that an interruption must not leave behind.
#pragma once

namespace korvane {

// Removes the temporary files of the replacements in progress (every one of
// a group being committed together, and of the group written meanwhile)
// where they have a name, and nothing else; an unnamed one needs nothing,
// as it vanishes with the process. Uses only async-signal-safe calls, for a
// handler that ends the process on a signal. It may run on another thread
// than the conversion's (on Windows the console's handler has a thread of
// its own; a window converts on a thread of its own): it first waits for a
// step that creates, places or removes a temporary file to end (never for
// the pauses a step takes while another program holds a file) and keeps
// every later such step from starting. No replacement may be used
// afterwards.
void RemoveUnplacedTemporaryFiles();

}  // namespace korvane
