#include "conversion/pending_temporaries_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <iterator>

#include "conversion/group_commit.h"
#include "conversion/pending_temporaries.h"

namespace korvane {
namespace {

// One named temporary file: the descriptor of its folder and its name in a
// fixed buffer, valid once `named` is set.
struct PendingTemporary {
  volatile std::sig_atomic_t folder = -1;
  char name[NAME_MAX + 1];
  volatile std::sig_atomic_t named = 0;
};
// Two groups' files, and the copy a backup is being made as while one of
// them is put in place.
PendingTemporary Pending[2 * MaxReplacementsTogether + 1];

// The threads that are changing a temporary file's name and its record
// (inside a SignalsBlocked), and whether RemoveUnplacedTemporaryFiles has
// closed the record for good. A signal's handler may run on another thread
// than the conversion's (the window converts on a thread of its own): it
// waits for those changes to end and keeps any later one from starting.
std::atomic<int> ThreadsChangingRecord{0};
std::atomic<bool> RecordClosed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "used in a signal handler");

}  // namespace

int PublishPending(int folder, const std::string& name) {
  for (std::size_t slot = 0; slot < std::size(Pending); ++slot) {
    PendingTemporary& entry = Pending[slot];
    if (entry.named != 0) continue;
    name.copy(entry.name, sizeof entry.name - 1);
    entry.name[std::min(name.size(), sizeof entry.name - 1)] = '\0';
    entry.folder = folder;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    entry.named = 1;
    return static_cast<int>(slot);
  }
  return -1;
}

void WithdrawPending(int slot) {
  if (slot >= 0) Pending[slot].named = 0;
}

SignalsBlocked::SignalsBlocked() {
  if (depth_++ > 0) return;
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous_);
  ++ThreadsChangingRecord;
  if (!RecordClosed) return;
  // The process is ending: this thread waits for that, changing nothing.
  --ThreadsChangingRecord;
  for (;;) ::pause();
}

SignalsBlocked::~SignalsBlocked() {
  if (--depth_ > 0) return;
  --ThreadsChangingRecord;
  const int saved = errno;
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
  errno = saved;
}

thread_local int SignalsBlocked::depth_ = 0;

void RemoveUnplacedTemporaryFiles() {
  RecordClosed = true;
  // Never this thread's own change: signals are blocked during one.
  while (ThreadsChangingRecord != 0) ::poll(nullptr, 0, 1);
  for (PendingTemporary& entry : Pending) {
    if (entry.named == 0) continue;
    entry.named = 0;
    ::unlinkat(entry.folder, entry.name, 0);
  }
}

}  // namespace korvane
