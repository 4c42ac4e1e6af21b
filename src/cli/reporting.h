// How the command line tells the outcome of its conversions: one line on
// standard error for each failure, nothing for a success.
#pragma once

#include <ostream>
#include <string>

#include "conversion/convert_data_file.h"

namespace korvane::cli {

// The name that starts each line the command line writes on standard error.
constexpr char ProgramName[] = "korvane-converter-cli";

// " (text)", or nothing for no text.
std::string WithinParentheses(const std::string& text);

// Reports the outcome of converting `source` into `destination`: a failure
// gets its line on `err`, with its cause, followed by `otherFile` where the
// cause concerns one more file (the earlier output that the destination
// is). Returns true on success.
bool ReportOutcome(const std::string& source, const std::string& destination,
                   const ConvertOutcome& outcome, std::ostream& err,
                   const std::string& otherFile = std::string());

}  // namespace korvane::cli
