// Starting a thread of the conversion's own that no signal is handled on.
#pragma once

#include <functional>
#include <system_error>
#include <thread>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace korvane {

// Runs `work` on a thread of its own with every signal blocked there, so
// that an interruption is always handled on the calling thread, where the
// record of temporary files to remove is kept (Windows has no signals: a
// plain thread). Returns a thread that is not joinable where none could be
// started.
inline std::thread StartWithoutSignals(const std::function<void()>& work) {
#ifndef _WIN32
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
#endif
  std::thread thread;
  try {
    thread = std::thread(work);
  } catch (const std::system_error&) {
    // None to be had: the caller does without.
  }
#ifndef _WIN32
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  return thread;
}

}  // namespace korvane
