// Runs the command-line converter as a separate process, under the kernel
// mechanisms the fault tests use (strace, setpriv, unshare).
#pragma once

#include <string>

namespace korvane::test {

struct ProcessResult {
  int exitCode = -1;    // the exit code, or 128 + signal when killed
  std::string errText;  // what it wrote to standard error
};

// Runs `command` through /bin/sh in `folder`; standard output is discarded.
ProcessResult RunInFolder(const std::string& folder, const std::string& command);

// Quotes `text` for /bin/sh.
std::string ShellQuote(const std::string& text);

// The strace option that fails the converter's one O_TMPFILE open as on a
// file system without unnamed files, so that the hidden named temporary file
// is used instead. Found by tracing `command` once in `folder` (which the
// command may change); "" when it opens no unnamed file. Occurrences count
// the same in every run of the same command.
std::string NoUnnamedFilesOption(const std::string& folder, const std::string& command);

// True when `command` runs and exits 0 (for checking that a tool is there).
bool CommandWorks(const std::string& command);

// What the converter reports for a failed conversion of "in.mdt".
inline const std::string WriteFailedLine = "in.mdt: 書き込みに失敗しました。\n";
inline const std::string ReadFailedLine = "in.mdt: ファイルが読み込みできません。\n";
inline const std::string DataReadFailedLine = "in.mdt: データ部が読み込みできません。\n";

}  // namespace korvane::test
