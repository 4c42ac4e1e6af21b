// Runs the command-line converter as a separate process, under the kernel
// mechanisms the fault tests use (strace, setpriv, unshare).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace korvane::test {

struct ProcessResult {
  int exitCode = -1;    // the exit code, or 128 + signal when killed
  std::string errText;  // what it wrote to standard error
};

// Runs `command` through /bin/sh in `folder`, in the C locale; standard
// output is discarded.
ProcessResult RunInFolder(const std::string& folder, const std::string& command);

// Quotes `text` for /bin/sh.
std::string ShellQuote(const std::string& text);

// The strace option that fails the converter's O_TMPFILE opens as on a
// file system without unnamed files, so that hidden named temporary files
// are used instead. Found by tracing `command` once in `folder` (which the
// command may change); "" when it opens no unnamed file, or opens several
// that are not evenly spaced among its opens (strace takes one range with
// a fixed step). Occurrences count the same in every run of the same
// command.
std::string NoUnnamedFilesOption(const std::string& folder, const std::string& command);

// Runs `command` (the converter) in `folder` under strace with the further
// options `straceOptions`, which stops it with SIGSTOP once the `occurrence`th
// call `call` has returned (to strace, calls on the files that a `-P` option
// names alone count); when strace has logged the stop, runs `change` and
// lets the converter go on. The change thus falls between that call and the
// next one however slow the machine is: a handshake, not a pause.
ProcessResult RunChangingBetweenCalls(const std::string& folder, const std::string& straceOptions,
                                      const std::string& call, int occurrence,
                                      const std::string& change, const std::string& command);

// True when `command` runs and exits 0 (for checking that a tool is there).
bool CommandWorks(const std::string& command);

// A file system mounted in `folder` by the shell command `mount` (run in
// that folder) while the object lives, and taken down by `unmount` when it
// goes. Whether the mount worked, and what it said when it did not, are for
// the test to check.
class ScopedMount {
 public:
  ScopedMount(const std::string& folder, const std::string& mount, const std::string& unmount);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  const ProcessResult& mounting() const { return mounting_; }

 private:
  std::string folder_;
  std::string unmount_;
  ProcessResult mounting_;
};

// The messages of the failed outcomes, as the converter's lines show them.
inline const std::string ReadFailedMessage = "ファイルが読み込みできません。";
inline const std::string DataReadFailedMessage = "データ部が読み込みできません。";
inline const std::string WriteFailedMessage = "書き込みに失敗しました。";
inline const std::string NotDurableMessage =
    "変換は完了しましたが、フォルダーの変更をディスクに保存できませんでした。";

// The line the converter writes for a failed conversion: the file it
// concerns, the outcome's message and, in parentheses, the cause.
std::string FailureLine(const std::string& file, const std::string& message,
                        const std::string& cause);

// The same line with the C library's text for `error` as the cause; the
// converter runs in the C locale under RunInFolder, as this test does.
std::string FailureLine(const std::string& file, const std::string& message, int error);

// Succeeds when `errText` is one failure line for `file` and `message`,
// whatever its cause (where that depends on where a fault was injected).
::testing::AssertionResult IsFailureLine(const std::string& errText, const std::string& file,
                                         const std::string& message);

}  // namespace korvane::test
