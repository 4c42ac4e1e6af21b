/*
 * Runs shell commands in a given folder and collects their exit code and standard error, with
 * helpers built on that for strace fault injection, mounts and checking the converter's failure
 * lines. RunInFolder is the base the others call: NoUnnamedFilesOption traces a command once to
 * find its O_TMPFILE opens, RunChangingBetweenCalls stops a traced command at a chosen call and
 * runs a change before letting it continue, and ScopedMount pairs a mount with its unmount. Log
 * and error files are named by appending a suffix to the folder path, so they sit beside the
 * folder rather than inside it.
 */
#include "support/process.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "support/test_files.h"

namespace korvane::test {

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so a'b becomes 'a'\''b'.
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
  // Standard error goes to a file beside the folder, so the command's own folder gets no extra
  // entry.
  const std::string errFile = folder + ".stderr";
  // LeakSanitizer, in a sanitizer build, cannot work under ptrace (strace).
  const std::string line =
      "export LC_ALL=C ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"; cd " +
      ShellQuote(folder) + " && { " + command + " ; } >/dev/null 2>" + ShellQuote(errFile);
  const int status = std::system(line.c_str());
  ProcessResult result;
  // When the shell did not exit normally, exitCode keeps its default of -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.errText = ReadFile(errFile);
  std::remove(errFile.c_str());
  return result;
}

std::string NoUnnamedFilesOption(const std::string& folder, const std::string& command) {
  const std::string log = folder + ".trace";
  // The traced command's result is dropped; only the openat lines that strace logs matter here.
  RunInFolder(folder, "strace -qqq -o " + ShellQuote(log) + " -e trace=openat " + command);
  std::istringstream lines(ReadFile(log));
  std::remove(log.c_str());
  int occurrence = 0;
  std::vector<int> unnamedOpens;
  for (std::string line; std::getline(lines, line);) {
    // Only lines that begin with openat( are counted, so occurrence is the 1-based index among the
    // traced openat calls.
    if (line.rfind("openat(", 0) != 0) continue;
    ++occurrence;
    if (line.find("O_TMPFILE") != std::string::npos) unnamedOpens.push_back(occurrence);
  }
  if (unnamedOpens.empty()) return "";
  std::string when = std::to_string(unnamedOpens.front());
  if (unnamedOpens.size() > 1) {
    // Several (a batch): each failed one is followed by one more open, the
    // hidden file's, which moves every later one on by one. strace takes
    // one range with a fixed step.
    for (std::size_t i = 0; i < unnamedOpens.size(); ++i) unnamedOpens[i] += static_cast<int>(i);
    // Worked example: unnamed opens at 3, 5 and 7 shift by their index to 3, 6 and 9, giving step
    // 3 and when=3..9+3.
    const int step = unnamedOpens[1] - unnamedOpens[0];
    for (std::size_t i = 1; i < unnamedOpens.size(); ++i) {
      // Uneven spacing cannot be written as one range, so an empty option is returned.
      if (unnamedOpens[i] - unnamedOpens[i - 1] != step) return "";
    }
    when += ".." + std::to_string(unnamedOpens.back()) + "+" + std::to_string(step);
  }
  // A single unnamed open at the fourth openat gives when=4.
  return "-e inject=openat:error=EOPNOTSUPP:when=" + when + " ";
}

ProcessResult RunChangingBetweenCalls(const std::string& folder, const std::string& straceOptions,
                                      const std::string& call, int occurrence,
                                      const std::string& change, const std::string& command) {
  // The test loop below polls this log for the stop line, and the log is removed once strace has
  // ended.
  const std::string log = ShellQuote(folder + ".stops");
  // Waits for the stop while strace runs: a converter that never makes the
  // call runs to its end, and the change then comes after it.
  return RunInFolder(
      folder, "strace -qqq -o " + log + " " + straceOptions + " -e inject=" + call +
                  ":signal=STOP:when=" + std::to_string(occurrence) + " " + command +
                  " & tracer=$!; "
                  "while ! grep -q 'stopped by SIGSTOP' " +
                  log + " 2>/dev/null && kill -0 $tracer 2>/dev/null; do sleep 0.05; done; " +
                  change + "; pkill -CONT -P $tracer; wait $tracer; status=$?; rm -f " + log +
                  "; exit $status");
}

bool CommandWorks(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

ScopedMount::ScopedMount(const std::string& folder, const std::string& mount,
                         const std::string& unmount)
    : folder_(folder), unmount_(unmount), mounting_(RunInFolder(folder, mount)) {}

ScopedMount::~ScopedMount() {
  // Unmounts only when the mount exited 0, so a failed mount is not undone.
  if (mounting_.exitCode == 0) RunInFolder(folder_, unmount_);
}

std::string FailureLine(const std::string& file, const std::string& message,
                        const std::string& cause) {
  return "korvane-converter-cli: " + file + ": " + message + " (" + cause + ")\n";
}

std::string FailureLine(const std::string& file, const std::string& message, int error) {
  // strerror's text depends on the locale, which matches because RunInFolder sets LC_ALL=C for the
  // converter.
  return FailureLine(file, message, std::strerror(error));
}

::testing::AssertionResult IsFailureLine(const std::string& errText, const std::string& file,
                                         const std::string& message) {
  const std::string start = "korvane-converter-cli: " + file + ": " + message + " (";
  // The only newline must be the last character.
  const bool oneLine = errText.find('\n') == errText.size() - 1;
  // Requiring more than start plus two characters demands a non-empty cause, so the shortest match
  // is start, one character, then ")\n".
  if (errText.rfind(start, 0) == 0 && oneLine && errText.size() > start.size() + 2 &&
      errText.compare(errText.size() - 2, 2, ")\n") == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "not \"" << start << "...)\": " << errText;
}

}  // namespace korvane::test
