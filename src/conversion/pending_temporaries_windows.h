// The temporary file that the console's handler removes on an interruption,
// and the lock that keeps the handler from meeting a step half done.
// Windows only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace korvane {

// Held around every step that creates, places or removes the temporary
// file, and taken for good by RemoveUnplacedTemporaryFiles. The console's
// handler thread, whose return ends the process, so never marks for deletion
// a file that has just taken the destination's name, and no later step can
// start before the process ends. A step that waits for another program to
// let go of a file lets go of the lock for each pause (Patience), with the
// temporary file recorded as it can then be found, so that an interruption
// never waits for another program.
class TemporaryFileLockHeld {
 public:
  TemporaryFileLockHeld();
  ~TemporaryFileLockHeld();
  TemporaryFileLockHeld(const TemporaryFileLockHeld&) = delete;
  TemporaryFileLockHeld& operator=(const TemporaryFileLockHeld&) = delete;

  // Lets go of the lock for a pause, and takes it again after.
  void Release();
  void Reacquire();
};

// What the handler removes, set only with the lock held: the temporary file
// open as `handle` (marked for deletion through it), the closed one named
// `name` (which must stay alive until the next call; deleted by name,
// once), or nothing.
void PendingByHandle(HANDLE handle);
void PendingByName(const std::wstring* name);
void NothingPending();

}  // namespace korvane
