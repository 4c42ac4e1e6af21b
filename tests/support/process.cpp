#include "support/process.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "support/test_files.h"

namespace korvane::test {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

ProcessResult RunInFolder(const std::string& folder, const std::string& command) {
  const std::string errFile = folder + ".stderr";
  // LeakSanitizer, in a sanitizer build, cannot work under ptrace (strace).
  const std::string line = "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"; cd " +
                           ShellQuote(folder) + " && { " + command + " ; } >/dev/null 2>" +
                           ShellQuote(errFile);
  const int status = std::system(line.c_str());
  ProcessResult result;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.errText = ReadFile(errFile);
  std::remove(errFile.c_str());
  return result;
}

bool CommandWorks(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace korvane::test
