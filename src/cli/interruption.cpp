#include "cli/interruption.h"

#include "conversion/platform_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace korvane::cli {
namespace {

#ifdef _WIN32
// Runs on a thread of its own when the console sends Ctrl-C, Ctrl-Break or
// closes. Returning FALSE passes the event on to the default handler, which
// ends the process as the interruption would have without this handler.
BOOL WINAPI OnConsoleInterruption(DWORD) {
  RemovePendingTemporaryFile();
  return FALSE;
}
#else
// SA_RESETHAND has restored the signal's default action by the time this
// runs: raised again, the signal ends the process (once this handler
// returns) as it would have without the handler, so whoever started the
// converter sees it killed by that signal.
extern "C" void OnInterruption(int signal) {
  RemovePendingTemporaryFile();
  ::raise(signal);
}
#endif

}  // namespace

void RemoveTemporaryFileOnInterruption() {
#ifdef _WIN32
  ::SetConsoleCtrlHandler(OnConsoleInterruption, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  action.sa_flags = SA_RESETHAND;
  const int interruptions[] = {SIGINT, SIGTERM, SIGHUP};
  ::sigemptyset(&action.sa_mask);
  for (int signal : interruptions) ::sigaddset(&action.sa_mask, signal);
  for (int signal : interruptions) {
    // A signal ignored by whoever started the converter (nohup, a background
    // job's Ctrl-C) stays ignored.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
#endif
}

}  // namespace korvane::cli
