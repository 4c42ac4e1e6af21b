/*
 * Turns a conversion outcome into one line on the error stream: the program name, the file or
 * files the failure concerns, the result's text and, in parentheses, the translated cause. Every
 * name passes through ShownName, so a control character in it cannot break the line. A success
 * writes nothing.
 */
#include "cli/reporting.h"

#include <string>

#include "cli/shown_name.h"
#include "conversion/failure_cause.h"
#include "translation/translation.h"

namespace korvane::cli {
namespace {

// The file or files a failure concerns, as its line names them.
std::string NamesOf(FailedFile file, const std::string& source, const std::string& destination) {
  switch (file) {
    case FailedFile::Destination:
      return ShownName(destination);
    case FailedFile::Both:
      return ShownName(source) + ", " + ShownName(destination);
    case FailedFile::Source:
    case FailedFile::None:
      break;
  }
  // Source and None both end here, so a failure whose cause names no file still shows the source's
  // name.
  return ShownName(source);
}

}  // namespace

std::string WithinParentheses(const std::string& text) {
  return text.empty() ? text : " (" + text + ")";
}

bool ReportOutcome(const std::string& source, const std::string& destination,
                   const ConvertOutcome& outcome, std::ostream& err, const std::string& otherFile) {
  if (outcome.result == ConvertOk) return true;
  std::string causeText = FailureCauseText(outcome.cause, Translated);
  // An empty cause with another file still gets parentheses, as ": name", because the name is
  // appended before the emptiness test.
  if (!otherFile.empty()) causeText += ": " + ShownName(otherFile);
  err << ProgramName << ": " << NamesOf(outcome.cause.file, source, destination) << ": "
      << ReportText(outcome.result).text << WithinParentheses(causeText) << '\n';
  return false;
}

}  // namespace korvane::cli
