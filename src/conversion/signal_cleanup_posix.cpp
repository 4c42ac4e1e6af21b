#include <signal.h>

#include <atomic>

#include "conversion/pending_temporaries.h"
#include "conversion/signal_cleanup.h"

namespace korvane {
namespace {

using BeforeEnding = void (*)();
std::atomic<BeforeEnding> BeforeEndingStep{nullptr};
static_assert(std::atomic<BeforeEnding>::is_always_lock_free, "read in a signal handler");

// The signals with a name whose default action ends the process, less those
// left out on purpose (see CleanUpOnTerminatingSignals). SIGPOLL is SIGIO.
constexpr int NamedTerminatingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGIO,   SIGVTALRM, SIGPROF, SIGPWR,
};

// Calls `visit` with each signal that is cleaned up after: those above and
// every real-time signal the C library leaves to programs.
template <typename Visit>
void ForEachTerminatingSignal(Visit visit) {
  for (const int signal : NamedTerminatingSignals) visit(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) visit(signal);
}

// SA_RESETHAND has restored the signal's default action by the time this
// runs, and the signal is blocked until it returns: raised again, it ends
// the process once this handler returns.
extern "C" void OnTerminatingSignal(int signal) {
  RemoveUnplacedTemporaryFiles();
  if (const BeforeEnding step = BeforeEndingStep.load()) step();
  ::raise(signal);
}

}  // namespace

void CleanUpOnTerminatingSignals(void (*beforeEnding)()) {
  BeforeEndingStep = beforeEnding;
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  action.sa_flags = SA_RESETHAND;
  // A second signal waits until the first has been handled: the process
  // then ends by the first.
  ::sigemptyset(&action.sa_mask);
  ForEachTerminatingSignal([&](int signal) { ::sigaddset(&action.sa_mask, signal); });
  ForEachTerminatingSignal([&](int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    ::sigaction(signal, &action, nullptr);
  });
}

}  // namespace korvane
