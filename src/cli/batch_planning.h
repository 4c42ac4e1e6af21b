// What a batch (--output-dir DIR SOURCE...) settles before it converts: the
// output names, that no two conversions write one file, and the folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "conversion/failure_cause.h"

namespace korvane::cli {

// The output file names of a batch: each source's file name in `outputDir`.
std::vector<std::string> OutputNames(const std::string& outputDir,
                                     const std::vector<std::string>& sources);

// Two sources with one file name, or two outputs that are one file, would
// overwrite each other's output, and an output that is another source would
// destroy it. Reports the first such pair of `sources` and their `outputs`
// on `err` and returns true; false when there is none.
bool ReportCollidingOutputs(const std::vector<std::string>& sources,
                            const std::vector<std::string>& outputs, std::ostream& err);

// Converting files in place: two of `files` that are one file (a name given
// twice, a link and its target, hard links) would be converted twice, and
// with backups (`backupSuffix` not empty) a file that is another's backup
// name would be replaced by that backup. Reports the first such pair on
// `err` and returns true; false when there is none.
bool ReportRepeatedFiles(const std::vector<std::string>& files, const std::string& backupSuffix,
                         std::ostream& err);

// With backups (`backupSuffix` not empty), a source that is the backup name
// of one of `outputs` would be replaced by that output's old file once it
// is converted. Reports the first such source on `err` and returns true;
// false when there is none.
bool ReportSourceThatIsABackup(const std::vector<std::string>& sources,
                               const std::vector<std::string>& outputs,
                               const std::string& backupSuffix, std::ostream& err);

// What stands under a name.
enum class Standing { Nothing, Folder, SomethingElse };

Standing WhatStandsAt(const std::string& path);

// Creates the folder `path`, which was missing when looked at; a folder made
// there meanwhile (by a second converter given the same --output-dir) will
// do as well. On failure gives why.
StepResult CreateMissingFolder(const std::string& path);

}  // namespace korvane::cli
