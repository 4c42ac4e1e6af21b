#include "cli/cli.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "cli/interruption.h"
#include "conversion/convert_batch.h"
#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/file_names.h"
#include "conversion/platform_file.h"
#ifdef _WIN32
#include "conversion/windows_text.h"
#endif

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#endif

namespace korvane::cli {
namespace {

constexpr char ProgramName[] = "korvane-converter-cli";

// What each option does when it is given.
enum class OptionId { OutputDir, Progress, NoProgress, Help, Version };

// One option, declared once for both the parser and the help.
struct Option {
  OptionId id;
  const char* shortName;  // "" for none
  const char* longName;
  const char* valueName;  // the value it takes ("--name VALUE" or "--name=VALUE"), or ""
  const char* help;       // lines after the first start with "\n"
};

constexpr Option Options[] = {
    {OptionId::OutputDir, "", "--output-dir", "DIR",
     "convert each SOURCE into DIR/(its file name);\n"
     "a missing DIR is created (its parent must exist)"},
    {OptionId::Progress, "", "--progress", "",
     "show the progress of long conversions on standard error\n"
     "(the default when standard error is a terminal)"},
    {OptionId::NoProgress, "", "--no-progress", "", "show no progress"},
    {OptionId::Help, "-h", "--help", "", "show this help and exit"},
    {OptionId::Version, "", "--version", "", "show the version and exit"},
};

constexpr char UsageLines[] =
    "Usage: korvane-converter-cli SOURCE DESTINATION\n"
    "  or:  korvane-converter-cli --output-dir DIR SOURCE...\n"
    "\n"
    "Converts Korvane data files from the beta-version format into the release\n"
    "format, as the window program korvane-converter does.\n"
    "Nothing is printed on success.\n"
    "\n";

constexpr char UsageNotes[] =
    "\n"
    "An existing DESTINATION is replaced only once its new contents are complete.\n"
    "Sources with the same file name are refused with --output-dir, before any\n"
    "is converted, as they would overwrite each other; so are outputs that are\n"
    "one file, and an output that is the very file of another source.\n"
    "Each failure writes one line to standard error:\n"
    "  korvane-converter-cli: FILE: MESSAGE (CAUSE)\n"
    "FILE is the destination when writing failed, the source when reading\n"
    "failed, and both when they are one file; MESSAGE is the message the window\n"
    "shows; CAUSE is the system's error or why the converter refused.\n"
    "Exit status: 0 all converted, 1 a conversion failed, 2 wrong usage.\n";

// One line of the help's option list: names at two columns in, the text
// from column 24 (or the next line where the names are longer).
void AddOptionHelp(const std::string& names, const std::string& help, std::string* text) {
  constexpr std::size_t HelpColumn = 24;
  std::string line = "  " + names;
  line += line.size() + 2 <= HelpColumn ? std::string(HelpColumn - line.size(), ' ')
                                        : "\n" + std::string(HelpColumn, ' ');
  for (const char c : help)
    line += c == '\n' ? "\n" + std::string(HelpColumn, ' ') : std::string(1, c);
  *text += line + "\n";
}

std::string HelpText() {
  std::string text = UsageLines;
  AddOptionHelp("SOURCE DESTINATION", "convert SOURCE into DESTINATION", &text);
  for (const Option& option : Options) {
    std::string names = option.shortName;
    if (!names.empty()) names += ", ";
    names += option.longName;
    if (*option.valueName != '\0') names += std::string(" ") + option.valueName;
    AddOptionHelp(names, option.help, &text);
  }
  AddOptionHelp("--", "end of options; later names may start with '-'", &text);
  return text + UsageNotes;
}

// Whether to show progress: as the terminal says, or as an option forces.
enum class ProgressChoice { Automatic, Shown, Hidden };

struct Invocation {
  bool help = false;
  bool version = false;
  ProgressChoice progress = ProgressChoice::Automatic;
  bool hasOutputDir = false;
  std::string outputDir;
  std::vector<std::string> names;
};

// The option that `arg` ("-h", "--name" or "--name=value") names, with the
// value given after "=" in *inlineValue; null for none.
const Option* FindOption(const std::string& arg, std::string* inlineValue, bool* hasInlineValue) {
  const std::size_t equals = arg.find('=');
  *hasInlineValue = arg.rfind("--", 0) == 0 && equals != std::string::npos;
  const std::string name = *hasInlineValue ? arg.substr(0, equals) : arg;
  if (*hasInlineValue) *inlineValue = arg.substr(equals + 1);
  for (const Option& option : Options) {
    if (name == option.longName || (*option.shortName != '\0' && name == option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

// Applies `option` with `value` (if it takes one) to *call; on a wrong use
// returns what was wrong.
std::string ApplyOption(const Option& option, const std::string& value, Invocation* call) {
  switch (option.id) {
    case OptionId::OutputDir:
      if (call->hasOutputDir) return "--output-dir given more than once";
      if (value.empty()) return "--output-dir needs a folder";
      call->hasOutputDir = true;
      call->outputDir = value;
      break;
    case OptionId::Progress:
      call->progress = ProgressChoice::Shown;
      break;
    case OptionId::NoProgress:
      call->progress = ProgressChoice::Hidden;
      break;
    case OptionId::Help:
      call->help = true;
      break;
    case OptionId::Version:
      call->version = true;
      break;
  }
  return "";
}

// What is wrong with the names of a call that has no option error.
std::string CheckNames(const Invocation& call) {
  if (call.help || call.version) return "";
  const std::size_t count = call.names.size();
  if (call.hasOutputDir && count == 0) return "missing source";
  if (!call.hasOutputDir) {
    if (count == 0) return "missing source and destination";
    if (count == 1) return "missing destination";
    if (count > 2) {
      return "too many names: " + std::to_string(count) +
             " given, SOURCE and DESTINATION expected (or --output-dir DIR SOURCE...)";
    }
  }
  // An empty name names no file; it is most often a shell variable that was
  // never set, and is better told as such than as a file that cannot be read.
  for (std::size_t i = 0; i < count; ++i) {
    if (call.names[i].empty()) {
      const bool destination = !call.hasOutputDir && i == 1;
      return std::string("empty name given as ") + (destination ? "DESTINATION" : "SOURCE");
    }
  }
  return "";
}

// Parses `args` into *call; for a wrong call returns what was wrong.
std::string Parse(const std::vector<std::string>& args, Invocation* call) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      call->names.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool hasInlineValue = false;
    const Option* option = FindOption(arg, &value, &hasInlineValue);
    if (option == nullptr) return "unknown option '" + arg + "'";
    const bool takesValue = *option->valueName != '\0';
    if (hasInlineValue && !takesValue) {
      return std::string("option '") + option->longName + "' takes no value";
    }
    // A value missing at the end counts as an empty one, which the option refuses.
    if (takesValue && !hasInlineValue && i + 1 < args.size()) value = args[++i];
    const std::string wrong = ApplyOption(*option, value, call);
    if (!wrong.empty()) return wrong;
  }
  return CheckNames(*call);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (BaseNameOf(folder).empty()) return folder + name;  // ends in a separator
  return folder + "/" + name;
}

// The output file names of a batch: each source's file name in `outputDir`.
std::vector<std::string> OutputNames(const std::string& outputDir,
                                     const std::vector<std::string>& sources) {
  std::vector<std::string> outputs;
  for (const std::string& source : sources) {
    outputs.push_back(JoinPath(outputDir, BaseNameOf(source)));
  }
  return outputs;
}

#ifdef _WIN32
// Output names compared as Windows tells them apart: by the full path the
// system makes of a name (which drops a last component's trailing dots and
// spaces: "x.mdt." is "x.mdt"), ignoring the case of every letter ("Ä" is
// "ä"), as the file system does.
using ClashKey = std::wstring;
struct ClashKeyLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};

ClashKey ClashKeyOf(const std::string& output) {
  std::wstring full;
  return FullWideFileName(output, &full) ? full : ClashKey(output.begin(), output.end());
}
#else
// Output names compared as POSIX file systems tell them apart: byte for byte.
using ClashKey = std::string;
using ClashKeyLess = std::less<std::string>;
ClashKey ClashKeyOf(const std::string& output) { return output; }
#endif

// Whether a source's name ends in a file name. One that ends in a separator,
// "." or ".." names a folder if anything, which its conversion refuses before
// it writes; its output name would be the output folder itself or its parent,
// so it cannot clash with another source's output.
bool EndsInFileName(const std::string& source) {
  const std::string name = BaseNameOf(source);
  return !name.empty() && name != "." && name != "..";
}

// Finds two sources of a batch that would be converted into one output file.
// Reports the first such pair on `err` and returns true; false when every
// output name is its own.
bool ReportOutputClash(const std::vector<std::string>& sources,
                       const std::vector<std::string>& outputs, std::ostream& err) {
  std::map<ClashKey, std::size_t, ClashKeyLess> firstSourceOf;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!EndsInFileName(sources[i])) continue;
    const auto [earlier, isNew] = firstSourceOf.emplace(ClashKeyOf(outputs[i]), i);
    if (isNew) continue;
    err << ProgramName << ": " << sources[earlier->second] << " and " << sources[i]
        << " would both be converted into " << outputs[i] << "; nothing was converted\n";
    return true;
  }
  return false;
}

// Finds an output of a batch that is the very file of another source (a
// link or another name for it), or of another output: converting into it
// would destroy that source, before it is read or after, or one output would
// take the place of the other. Outputs are looked up as the conversion will
// find them. Reports the first such pair on `err` and returns true; false
// when none. A source that is its own output is left for its conversion to
// refuse; sources that do not exist are left for their conversions to
// report, and so are outputs that the conversion will refuse to write.
bool ReportOutputThatIsAnotherFile(const std::vector<std::string>& sources,
                                   const std::vector<std::string>& outputs, std::ostream& err) {
  std::map<FileIdentity, std::size_t> sourceWithIdentity;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    FileIdentity identity;
    if (IdentifyFile(sources[i], &identity)) sourceWithIdentity.emplace(identity, i);
  }
  std::map<FileIdentity, std::size_t> outputWithIdentity;
  std::map<std::string, std::size_t> outputAtPlace;
  DestinationFolders folders;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    DestinationPlace place;
    if (!LocateDestination(outputs[i], &place, folders)) continue;
    const auto source =
        place.exists ? sourceWithIdentity.find(place.file) : sourceWithIdentity.end();
    if (source != sourceWithIdentity.end() && source->second != i) {
      err << ProgramName << ": " << sources[i] << " would be converted into " << outputs[i]
          << ", which is the source " << sources[source->second] << "; nothing was converted\n";
      return true;
    }
    std::size_t earlier = i;
    if (place.exists) earlier = outputWithIdentity.emplace(place.file, i).first->second;
    if (earlier == i && !place.where.empty()) {
      earlier = outputAtPlace.emplace(place.where, i).first->second;
    }
    if (earlier == i) continue;
    err << ProgramName << ": " << sources[earlier] << " and " << sources[i]
        << " would both be converted into " << outputs[earlier] << ", which is also " << outputs[i]
        << "; nothing was converted\n";
    return true;
  }
  return false;
}

// What stands under a name.
enum class Standing { Nothing, Folder, SomethingElse };

#ifdef _WIN32
Standing WhatStandsAt(const std::string& path) {
  std::wstring wide;
  if (!WideFileName(path, &wide)) return Standing::Nothing;  // creating it says why not
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Standing::Nothing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Standing::Folder : Standing::SomethingElse;
}

// Creates the folder `path`; on failure returns false with the cause.
bool CreateFolder(const std::string& path, FailureCause* cause) {
  std::wstring wide;
  const bool created = WideFileName(path, &wide) ? ::CreateDirectoryW(wide.c_str(), nullptr) != 0
                                                 : (::SetLastError(ERROR_INVALID_NAME), false);
  if (!created) {
    *cause = FailureCause::FromWindowsError(FailedFile::Destination, FailedStep::Create,
                                            ::GetLastError());
  }
  return created;
}
#else
Standing WhatStandsAt(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return Standing::Nothing;  // creating it says why not
  return S_ISDIR(status.st_mode) ? Standing::Folder : Standing::SomethingElse;
}

#endif

// Creates the folder `path`, which was missing when looked at; a folder made
// there meanwhile (by a second converter given the same --output-dir) will
// do as well. On failure returns false with the cause.
bool CreateMissingFolder(const std::string& path, FailureCause* cause) {
  return CreateFolder(path, cause) || WhatStandsAt(path) == Standing::Folder;
}

// Minutes and seconds, with hours in front once there are any.
std::string Duration(std::int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// One conversion's progress line on `err`: it appears once the conversion has
// run for ProgressShownAfterMilliseconds, is redrawn in place at most every
// RedrawMilliseconds, and is wiped by Clear.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::string label) : err_(err), label_(std::move(label)) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Clear(); }

  // The conversion's observer; never stops it.
  bool operator()(std::int64_t done, std::int64_t total) {
    const auto elapsed = Clock::now() - start_;
    if (elapsed < std::chrono::milliseconds(ProgressShownAfterMilliseconds)) return true;
    if (shownWidth_ > 0 && elapsed - drawnAt_ < std::chrono::milliseconds(RedrawMilliseconds)) {
      return true;
    }
    drawnAt_ = elapsed;
    Draw(ProgressText(label_, done, total, std::chrono::duration<double>(elapsed).count()));
    return true;
  }

  // Removes the line, leaving the cursor where it started.
  void Clear() {
    if (shownWidth_ == 0) return;
    err_ << '\r' + std::string(shownWidth_, ' ') + '\r' << std::flush;
    shownWidth_ = 0;
    ShowingProgressLine(0);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int RedrawMilliseconds = 100;

  // Writes `text` over the line shown before, blanking what it leaves over.
  void Draw(const std::string& text) {
    std::string line = '\r' + text;
    if (text.size() < shownWidth_) line += std::string(shownWidth_ - text.size(), ' ');
    // Told before it is written, so that an interruption meanwhile wipes it all.
    if (text.size() > shownWidth_) shownWidth_ = text.size();
    ShowingProgressLine(shownWidth_);
    err_ << line << std::flush;
  }

  std::ostream& err_;
  const std::string label_;
  const Clock::time_point start_ = Clock::now();
  Clock::duration drawnAt_{};
  std::size_t shownWidth_ = 0;  // bytes, which covers the columns of any UTF-8 text
};

// The file or files a failure concerns, as its line names them.
std::string NamesOf(FailedFile file, const std::string& source, const std::string& destination) {
  switch (file) {
    case FailedFile::Destination:
      return destination;
    case FailedFile::Both:
      return source + ", " + destination;
    case FailedFile::Source:
    case FailedFile::None:
      break;
  }
  return source;
}

// " (text)", or nothing for no text.
std::string WithinParentheses(const std::string& text) {
  return text.empty() ? text : " (" + text + ")";
}

// Runs `convert` with a progress line labelled `label` on `err` as its
// observer if `showProgress`, else with none; the line is gone when it
// returns.
void WithProgress(bool showProgress, std::ostream& err, const std::string& label,
                  const std::function<void(const ProgressObserver&)>& convert) {
  if (!showProgress) {
    convert(ProgressObserver());
    return;
  }
  ProgressLine line(err, label);
  convert(std::ref(line));
}

// Reports the outcome `result` of converting `source` into `destination`: a
// failure gets its line on `err`, with its `cause`. Returns true on success.
bool ReportOutcome(const std::string& source, const std::string& destination, ConvertResult result,
                   const FailureCause& cause, std::ostream& err) {
  if (result == ConvertOk) return true;
  err << ProgramName << ": " << NamesOf(cause.file, source, destination) << ": "
      << ReportText(result).text << WithinParentheses(FailureCauseText(cause)) << '\n';
  return false;
}

// Converts each of `sources` into its output. The outputs are committed in
// groups, each group's outcomes reported once it is durable, with no
// progress line shown: an outcome told while a file's line shows (a failure
// that nothing before it waits for) is reported once the line is wiped.
// Returns true when all succeeded.
bool ConvertBatch(const std::vector<std::string>& sources, const std::vector<std::string>& outputs,
                  std::ostream& err, bool showProgress) {
  struct Told {
    std::size_t index;
    ConvertResult result;
    FailureCause cause;
  };
  std::vector<Told> unreported;
  BatchConversion batch([&](std::size_t index, ConvertResult result, const FailureCause& cause) {
    unreported.push_back({index, result, cause});
  });
  bool allConverted = true;
  const auto reportTold = [&] {
    for (const Told& told : unreported) {
      allConverted &=
          ReportOutcome(sources[told.index], outputs[told.index], told.result, told.cause, err);
    }
    unreported.clear();
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    WithProgress(
        showProgress, err, ProgressLabel(sources[i], i + 1, sources.size()),
        [&](const ProgressObserver& observer) { batch.Convert(sources[i], outputs[i], observer); });
    if (batch.GroupFull()) batch.StartCommit();
    reportTold();
  }
  batch.Commit();
  reportTold();
  return allConverted;
}

}  // namespace

std::string ProgressLabel(const std::string& source, std::size_t index, std::size_t count) {
  constexpr std::size_t limit = 30;  // with the figures, within 80 columns
  std::string name = source;
  if (name.size() > limit) {
    std::size_t from = name.size() - limit;
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
    name = "..." + name.substr(from);
  }
  if (count == 0) return name;
  return "[" + std::to_string(index) + "/" + std::to_string(count) + "] " + name;
}

std::string ProgressText(const std::string& label, std::int64_t done, std::int64_t total,
                         double seconds) {
  constexpr double mebibyte = 1024.0 * 1024.0;
  const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const double bytesPerSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char figures[64];
  std::snprintf(figures, sizeof figures, "%3d%%  %.1f MiB/s  ", static_cast<int>(share * 100),
                bytesPerSecond / mebibyte);
  const std::string left = bytesPerSecond > 0
                               ? Duration(static_cast<std::int64_t>(
                                     static_cast<double>(total - done) / bytesPerSecond + 0.5)) +
                                     " left"
                               : "--:-- left";
  return label + "  " + figures + left;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool errIsTerminal) {
  Invocation call;
  const std::string wrong = Parse(args, &call);
  if (!wrong.empty()) {
    err << ProgramName << ": " << wrong << "\nTry '" << ProgramName
        << " --help' for more information.\n";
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
  const bool showProgress = call.progress == ProgressChoice::Shown ||
                            (call.progress == ProgressChoice::Automatic && errIsTerminal);
  BuildHeaderTemplate();
  if (!call.hasOutputDir) {
    const std::string& source = call.names[0];
    const std::string& destination = call.names[1];
    ConvertResult result = ConvertOk;
    FailureCause cause;
    WithProgress(showProgress, err, ProgressLabel(source, 0, 0),
                 [&](const ProgressObserver& observer) {
                   result = ConvertDataFile(source, destination, observer, &cause);
                 });
    return ReportOutcome(source, destination, result, cause, err) ? ExitOk : ExitConversionFailed;
  }
  const Standing outputDir = WhatStandsAt(call.outputDir);
  if (outputDir == Standing::SomethingElse) {
    err << ProgramName << ": " << call.outputDir << ": not a folder; nothing was converted\n";
    return ExitUsage;
  }
  // Two sources with one file name, or two outputs that are one file, would
  // overwrite each other's output, and an output that is another source
  // would destroy it: refused before anything is converted.
  const std::vector<std::string> outputs = OutputNames(call.outputDir, call.names);
  if (ReportOutputClash(call.names, outputs, err) ||
      ReportOutputThatIsAnotherFile(call.names, outputs, err)) {
    return ExitUsage;
  }
  FailureCause cause;
  if (outputDir == Standing::Nothing && !CreateMissingFolder(call.outputDir, &cause)) {
    err << ProgramName << ": " << call.outputDir << ": cannot create the folder"
        << WithinParentheses(FailureCauseText(cause)) << "; nothing was converted\n";
    return ExitConversionFailed;
  }
  return ConvertBatch(call.names, outputs, err, showProgress) ? ExitOk : ExitConversionFailed;
}

}  // namespace korvane::cli
