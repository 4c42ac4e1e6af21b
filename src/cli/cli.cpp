#include "cli/cli.h"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_planning.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/reporting.h"
#include "cli/shown_name.h"
#include "conversion/convert_batch.h"
#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/failure_cause.h"
#include "conversion/replacement_file.h"
#ifdef _WIN32
#include "conversion/windows_text.h"
#endif
#include "translation/translation.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#endif

namespace korvane::cli {
namespace {

// Converts `source` into `destination`, keeping a replaced destination
// with `backupSuffix` (none when empty), and reports the outcome.
int ConvertOne(const std::string& source, const std::string& destination,
               const std::string& backupSuffix, std::ostream& err, bool showProgress) {
  ConvertOutcome outcome;
  WithProgress(
      showProgress, err, ProgressLabel(source, 0, 0), [&](const ProgressObserver& observer) {
        ReplacementFile replacement;
        if (!backupSuffix.empty()) replacement.KeepBackup(backupSuffix);
        outcome =
            ConvertIntoReplacement(source, destination, observer, &replacement, CommitOnItsOwn);
      });
  return ReportOutcome(source, destination, outcome, err) ? ExitOk : ExitConversionFailed;
}

// The files of a batch: each source with its output, the same name for a
// conversion in place, and the suffix of the backups made (none when empty).
struct BatchFiles {
  const std::vector<std::string>& sources;
  const std::vector<std::string>& outputs;
  bool inPlace;
  const std::string& backupSuffix;
};

// Reports the outcome of the file at `index` of `files`, whose output may be
// the one an earlier file wrote, `earlierOutput`. A file already converted
// in place is named, and is no failure. Returns true when it is no failure.
bool ReportFileOfBatch(const BatchFiles& files, std::size_t index, const ConvertOutcome& outcome,
                       const std::string& earlierOutput, std::ostream& err) {
  if (files.inPlace && IsAlreadyConverted(outcome)) {
    err << ProgramName << ": " << ShownName(files.sources[index]) << ": "
        << Translated("already converted; left as it is") << '\n';
    return true;
  }
  return ReportOutcome(files.sources[index], files.outputs[index], outcome, err, earlierOutput);
}

// Converts each of `files`' sources into its output. The outputs are
// committed in groups, each group's outcomes reported once it is durable,
// with no progress line shown: an outcome told while a file's line shows (a
// failure that nothing before it waits for) is reported once the line is
// wiped. The wait for the last groups' sync has a line of its own.
// Returns true when all succeeded.
bool ConvertBatch(const BatchFiles& files, std::ostream& err, bool showProgress) {
  const std::vector<std::string>& sources = files.sources;
  const std::vector<std::string>& outputs = files.outputs;
  struct Told {
    std::size_t index;
    ConvertOutcome outcome;
  };
  std::vector<Told> unreported;
  BatchConversion batch([&](std::size_t index, const ConvertOutcome& outcome) {
    unreported.push_back({index, outcome});
  });
  if (!files.backupSuffix.empty()) batch.KeepBackups(files.backupSuffix);
  bool allConverted = true;
  const auto reportTold = [&] {
    for (const Told& told : unreported) {
      const std::optional<std::size_t> earlier = batch.EarlierFileWithOutputOf(told.index);
      allConverted &= ReportFileOfBatch(files, told.index, told.outcome,
                                        earlier ? outputs[*earlier] : std::string(), err);
    }
    unreported.clear();
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    WithProgress(showProgress, err, ProgressLabel(sources[i], i + 1, sources.size()),
                 [&](const ProgressObserver& observer) {
                   if (files.inPlace) {
                     batch.ConvertInPlace(sources[i], observer);
                   } else {
                     batch.Convert(sources[i], outputs[i], observer);
                   }
                 });
    if (batch.GroupFull()) batch.StartCommit();
    reportTold();
  }
  WithSyncWaitLine(showProgress, err, [&batch](const BatchConversion::SyncWaitObserver& waiting) {
    batch.Commit(waiting);
  });
  reportTold();
  return allConverted;
}

// Converts each of `sources` into `outputDir`, which is created when
// missing; refuses the batch before anything is converted when two
// conversions would write one file.
int ConvertIntoFolder(const std::string& outputDir, const std::vector<std::string>& sources,
                      const std::string& backupSuffix, std::ostream& err, bool showProgress) {
  const Standing standing = WhatStandsAt(outputDir);
  if (standing == Standing::SomethingElse) {
    err << ProgramName << ": " << ShownName(outputDir) << ": "
        << Translated("not a folder; nothing was converted") << '\n';
    return ExitUsage;
  }
  const std::vector<std::string> outputs = OutputNames(outputDir, sources);
  if (ReportCollidingOutputs(sources, outputs, err) ||
      ReportSourceThatIsABackup(sources, outputs, backupSuffix, err)) {
    return ExitUsage;
  }
  if (standing == Standing::Nothing) {
    const StepResult created = CreateMissingFolder(outputDir);
    if (!created) {
      err << ProgramName << ": " << ShownName(outputDir) << ": "
          << FilledIn(Translated("cannot create the folder{1}; nothing was converted"),
                      {WithinParentheses(FailureCauseText(created.cause(), Translated))})
          << '\n';
      return ExitConversionFailed;
    }
  }
  return ConvertBatch({sources, outputs, false, backupSuffix}, err, showProgress)
             ? ExitOk
             : ExitConversionFailed;
}

// Converts each of `files` into itself, keeping each old file with
// `backupSuffix` (none when empty); refuses the batch before anything is
// converted when two names are one file or one is another's backup.
int ConvertEachInPlace(const std::vector<std::string>& files, const std::string& backupSuffix,
                       std::ostream& err, bool showProgress) {
  if (ReportRepeatedFiles(files, backupSuffix, err)) return ExitUsage;
  return ConvertBatch({files, files, true, backupSuffix}, err, showProgress) ? ExitOk
                                                                             : ExitConversionFailed;
}

// The value of SIMPLE_BACKUP_SUFFIX, null when it is not set (or, on
// Windows, has no exact UTF-8 form).
const char* SuffixFromEnvironment() {
#ifdef _WIN32
  static std::string narrow;
  const wchar_t* wide = ::_wgetenv(L"SIMPLE_BACKUP_SUFFIX");
  if (wide == nullptr || !NarrowExactly(wide, &narrow)) return nullptr;
  return narrow.c_str();
#else
  return std::getenv("SIMPLE_BACKUP_SUFFIX");
#endif
}

// Tells for each of `names` which format it is, one line each on `out`, in
// words that scripts can rely on in every language; only the cause of a
// file of neither format is the user's. Returns true when every one is a
// beta or a release file.
bool CheckFiles(const std::vector<std::string>& names, std::ostream& out) {
  bool allKnown = true;
  for (const std::string& name : names) {
    const Expected<DataFileSummary> summary = InspectDataFile(name);
    out << ShownName(name) << ": ";
    if (!summary) {
      allKnown = false;
      out << "neither" << WithinParentheses(FailureCauseText(summary.cause(), Translated)) << '\n';
      continue;
    }
    out << (summary->kind == DataFileKind::Beta ? "beta " : "release ") << summary->count << '\n';
  }
  return allKnown;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool errIsTerminal) {
  Invocation call;
  const std::string wrong = Parse(args, &call);
  if (!wrong.empty()) {
    err << ProgramName << ": " << wrong << '\n'
        << FilledIn(Translated("Try '{1} --help' for more information."), {ProgramName}) << '\n';
    return ExitUsage;
  }
  if (call.help) {
    out << HelpText();
    return ExitOk;
  }
  if (call.version) {
    out << ProgramName << ' ' << KORVANE_VERSION << '\n';
    return ExitOk;
  }
  if (call.check) return CheckFiles(call.names, out) ? ExitOk : ExitConversionFailed;
  const bool showProgress = call.progress == ProgressChoice::Shown ||
                            (call.progress == ProgressChoice::Automatic && errIsTerminal);
  BuildHeaderTemplate();
  const std::string backupSuffix = BackupSuffix(call, SuffixFromEnvironment());
  if (call.inPlace) return ConvertEachInPlace(call.names, backupSuffix, err, showProgress);
  if (!call.hasOutputDir) {
    if (ReportSourceThatIsABackup({call.names[0]}, {call.names[1]}, backupSuffix, err)) {
      return ExitUsage;
    }
    return ConvertOne(call.names[0], call.names[1], backupSuffix, err, showProgress);
  }
  return ConvertIntoFolder(call.outputDir, call.names, backupSuffix, err, showProgress);
}

}  // namespace korvane::cli
