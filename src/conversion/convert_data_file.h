// Converting one beta data file into a release data file, and the message
// with which each outcome is reported to the user.
#pragma once

#include <string>

namespace korvane {

// The outcome of a conversion. Failures are negative.
enum ConvertResult : int {
  ConvertOk = 0,        // every record was copied
  WriteFailed = -1,     // the output could not be created, written or put in place
  WrongFile = -2,       // the record count does not match the input's length
  ReadFailed = -3,      // the input cannot be measured or opened, or its count cannot be read
  DataReadFailed = -4,  // a record of the data part cannot be read
  SameFileName = -5,    // input and output are one file; refused before any file is touched
};

// Converts the beta data file `sourceName` into the release data file
// `destinationName`. Names are used as given; relative names resolve against
// the current directory.
//
// Precondition: BuildHeaderTemplate has run at least once.
//
// The input is checked before anything is written: its length must be
// 4 + RecordSize * n bytes, n being the count in its first 4 bytes. The
// output is then written to a temporary file beside the destination, synced
// and renamed over it.
//
// On success returns ConvertOk: the destination is the complete release file.
// On failure returns the failure's code and the destination is exactly as it
// was before (absent, or the old file byte for byte); the source is only ever
// read. Two names that lead to one file give SameFileName.
ConvertResult ConvertDataFile(const std::string& sourceName, const std::string& destinationName);

// Message-box flags of the reports, with their Windows values.
constexpr unsigned MessageBoxOk = 0x00;
constexpr unsigned MessageBoxIconError = 0x10;        // stop sign and OK
constexpr unsigned MessageBoxIconWarning = 0x30;      // exclamation and OK
constexpr unsigned MessageBoxIconInformation = 0x40;  // information and OK

// How an outcome is shown: text and caption in UTF-8, and the icon flags.
struct ConvertReport {
  const char* text;
  const char* caption;
  unsigned flags;
};

// The caption of the window and of every conversion report.
extern const char* const ConverterCaption;

// Returns the text, caption and icon flags with which `result` is reported.
ConvertReport ReportText(ConvertResult result);

}  // namespace korvane
