// The record of named temporary files that an interruption removes, kept so
// that a signal handler can read it: a fixed table, no allocation, every
// entry published by a flag written last. POSIX only.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

namespace korvane {

// Records the temporary file `name` in the open folder `folder` in a free
// entry and returns its index, or -1 when every entry is taken (the record
// holds two groups committed together, one being synced, one being written,
// and the copy made as a backup while a group is put in place).
// Entries are taken and given back with signals blocked, on one thread.
int PublishPending(int folder, const std::string& name);

// Gives back the entry `slot` (nothing for -1).
void WithdrawPending(int slot);

// Blocks every signal that can be blocked while it lives, so that a
// handler never runs between creating, renaming or removing the temporary
// file's name and recording it for RemoveUnplacedTemporaryFiles: the handler
// always sees the name that is really there. A handler on another thread
// waits until it has gone. Within another one (a whole group's names put
// in place at once) it costs no call. Once the record is closed, the
// process is ending: the thread waits for that, changing nothing.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  static thread_local int depth_;  // the blocks alive on this thread
  sigset_t previous_;
};

}  // namespace korvane
