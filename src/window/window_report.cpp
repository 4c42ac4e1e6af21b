#include "window/window_report.h"

#include "translation/translation.h"
#include "window/form_definition.h"

namespace korvane::window {
namespace {

// The window's own reason for `result`, or null where the conversion's
// cause stands.
const char* WindowsOwnReason(const std::string& source, const std::string& destination,
                             ConvertResult result) {
  // Two empty boxes are "the same name" to the conversion, and an empty
  // source cannot be read; either way the user has not named the source.
  if (source.empty() && (result == SameFileName || result == ReadFailed)) return NoSourceNameText;
  if (result == SameFileName && source == destination) return SameNamesText;
  if (destination.empty() && result == WriteFailed) return NoDestinationNameText;
  return nullptr;
}

// `text` ended as a sentence in its own script: a Japanese text with "。",
// a system's text in another language with ".".
std::string AsSentence(const std::string& text) {
  if (text.empty()) return text;
  const bool endsInAscii = static_cast<unsigned char>(text.back()) < 0x80;
  return text + (endsInAscii ? "." : "。");
}

}  // namespace

WindowReport ReportInWindow(const std::string& source, const std::string& destination,
                            const ConvertOutcome& outcome) {
  const ConvertResult result = outcome.result;
  const ConvertReport report = ReportText(result);
  if (result == ConvertOk || result == ConvertCancelled) return {report, std::string()};
  if (const char* reason = WindowsOwnReason(source, destination, result)) return {report, reason};
  return {report, AsSentence(FailureCauseText(outcome.cause, InJapanese))};
}

WindowReport ReportUnusableName(UnusableName which) {
  return {ReportText(which == UnusableName::Source ? ReadFailed : WriteFailed), UnusableNameText};
}

const char* MessageBoxKindText(unsigned flags) {
  constexpr unsigned IconMask = 0xF0;
  switch (flags & IconMask) {
    case MessageBoxIconInformation:
      return "情報";
    case MessageBoxIconError:
      return "エラー";
    default:
      return "警告";
  }
}

std::string BrowsedNamesText(const std::string& source, const std::string& destination) {
  return std::string(Control(ControlId::Label1).text) + ": " + source + "、" +
         Control(ControlId::Label2).text + ": " + destination;
}

}  // namespace korvane::window
