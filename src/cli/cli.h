// The command-line converter, callable in-process for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::cli {

// Exit codes.
constexpr int ExitOk = 0;
constexpr int ExitConversionFailed = 1;
constexpr int ExitUsage = 2;

// Runs the command line `args` (without the program name), writing normal
// output to `out` and failures to `err`. Returns the process exit code:
// ExitOk when every conversion succeeded (or for --help and --version),
// ExitConversionFailed when any failed, ExitUsage for a wrong call.
//
// `errIsTerminal` says whether `err` shows on a terminal: then a conversion
// that lasts over ProgressShownAfterMilliseconds shows its progress on `err` as
// one line that updates in place and is cleared at its end. --progress and
// --no-progress override it. Without a terminal the output is that of a
// plain run.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool errIsTerminal = false);

// The name that the progress line shows for `source`: its last 30 bytes at
// most (cut at a character boundary, "..." in front), and for file `index`
// of `count` files "[index/count] " before it; no position for `count` 0.
std::string ProgressLabel(const std::string& source, std::size_t index, std::size_t count);

// The text of the progress line: `label`, the percentage, the speed in MiB/s
// and the time left, from `done` of `total` bytes after `seconds`.
std::string ProgressText(const std::string& label, std::int64_t done, std::int64_t total,
                         double seconds);

}  // namespace korvane::cli
