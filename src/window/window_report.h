// What the windows say beyond the form: the cause shown under a conversion's
// message, the kind of each message box for screen readers, and what a
// browse put into the name boxes. Plain texts and rules, no toolkit; both
// windows only show them.
#pragma once

#include <string>

#include "conversion/convert_data_file.h"
#include "conversion/failure_cause.h"

namespace korvane::window {

// The window's own reasons, found before the conversion gets that far.
constexpr char NoSourceNameText[] = "変換元ファイル名を入力してください。";
constexpr char NoDestinationNameText[] = "変換後ファイル名を入力してください。";
constexpr char SameNamesText[] = "変換元ファイルと変換後ファイルに同じ名前が指定されています。";
constexpr char UnusableNameText[] = "ファイル名に使えない文字が含まれています。";

// A box's name that the window cannot hand to the file system as it stands.
enum class UnusableName { None, Source, Destination };

// How the window reports a conversion: the outcome's message, caption and
// icon exactly as ReportText gives them, and the cause below the message
// (UTF-8, a whole sentence; empty where there is none to tell).
struct WindowReport {
  ConvertReport report;
  std::string cause;
};

// The report for converting the box `source` into the box `destination`
// with `outcome`. The window's own reasons come first, in the
// order the conversion checks its names: an empty source (both boxes empty
// included), the two names the same, then an empty destination, which is
// found only once the source has passed its checks. Otherwise the cause is
// the one the command line prints, as a sentence. A success and a stop
// have none.
WindowReport ReportInWindow(const std::string& source, const std::string& destination,
                            const ConvertOutcome& outcome);

// The report for a box whose name the window cannot use (`which`, not None):
// read failed for the source, write failed for the destination.
WindowReport ReportUnusableName(UnusableName which);

// What a message box with the icon of `flags` is, for screen readers, which
// otherwise tell every box as a warning: information, warning or error.
const char* MessageBoxKindText(unsigned flags);

// What a browse put into the name boxes, for screen readers to tell once the
// focus is back on 参照...: each box's label and its new contents.
std::string BrowsedNamesText(const std::string& source, const std::string& destination);

}  // namespace korvane::window
