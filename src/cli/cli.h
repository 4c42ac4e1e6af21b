// The command-line converter, callable in-process for tests.
#pragma once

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

}  // namespace korvane::cli
