#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "conversion/program_start.h"

namespace korvane {

void ReserveStandardDescriptors() {
  // In order, so that each open takes the lowest free number: the one closed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;  // nothing to put there; the program goes on as it can
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void ReportFileSizeLimitAsWriteFailure() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace korvane
