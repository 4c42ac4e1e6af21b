#include "cli/interruption.h"

#include <atomic>
#include <cstddef>

#ifdef _WIN32
#include <windows.h>

#include "conversion/pending_temporaries.h"
#else
#include <unistd.h>

#include "conversion/signal_cleanup.h"
#endif

namespace korvane::cli {
namespace {

// The width of the progress line shown on standard error, 0 for none; read
// by the interruption's handler (on Windows on a thread of its own).
std::atomic<int> ProgressLineWidth{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Writes `size` bytes to standard error with the system's own call, which
// may be used in a signal handler; false when a write fails.
bool WriteToStandardError(const char* bytes, int size) {
#ifdef _WIN32
  DWORD written = 0;
  return ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(size), &written,
                     nullptr) != 0;
#else
  return ::write(STDERR_FILENO, bytes, static_cast<std::size_t>(size)) == size;
#endif
}

// Wipes the progress line, if one is shown, and ends it with a line break.
// A terminal echoes the interrupt key as two characters ("^C") after the
// line, so those two columns are blanked too.
void EndProgressLine() {
  constexpr int EchoedInterruptWidth = 2;
  int width = ProgressLineWidth.exchange(0);
  if (width <= 0) return;
  width += EchoedInterruptWidth;
  static const char blanks[] = "                                ";  // 32
  constexpr int chunk = sizeof blanks - 1;
  bool written = WriteToStandardError("\r", 1);
  for (; written && width > 0; width -= chunk) {
    written = WriteToStandardError(blanks, width < chunk ? width : chunk);
  }
  if (written) WriteToStandardError("\r\n", 2);
}

#ifdef _WIN32
// Runs on a thread of its own when the console sends Ctrl-C, Ctrl-Break or
// closes. Returning FALSE passes the event on to the default handler, which
// ends the process as the interruption would have without this handler.
BOOL WINAPI OnConsoleInterruption(DWORD) {
  RemoveUnplacedTemporaryFiles();
  EndProgressLine();
  return FALSE;
}
#endif

}  // namespace

void InstallInterruptionCleanup() {
#ifdef _WIN32
  ::SetConsoleCtrlHandler(OnConsoleInterruption, TRUE);
#else
  CleanUpOnTerminatingSignals(EndProgressLine);
#endif
}

void ShowingProgressLine(std::size_t width) { ProgressLineWidth = static_cast<int>(width); }

}  // namespace korvane::cli
