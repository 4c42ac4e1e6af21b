#include "cli/options.h"

#include <cstddef>
#include <string>
#include <vector>

#include "cli/shown_name.h"
#include "translation/translation.h"

namespace korvane::cli {
namespace {

// What each option does when it is given.
enum class OptionId {
  OutputDir,
  Check,
  InPlace,
  Backup,
  Suffix,
  Progress,
  NoProgress,
  Help,
  Version
};

// Whether an option takes a value: none, one it needs ("--name VALUE",
// "--name=VALUE", "-nVALUE"), or one it may have after "=" only.
enum class Takes { Nothing, Value, OptionalValue };

// One option, declared once for both the parser and the help.
struct Option {
  OptionId id;
  const char* shortName;  // "" for none
  const char* longName;
  const char* valueName;  // the value it takes, or ""
  Takes takes;
  const char* help;  // lines after the first start with "\n"
  // Whether it chooses what the call does, instead of converting each
  // SOURCE into its DESTINATION: a call takes one such option at most.
  bool choosesMode = false;
};

constexpr Option Options[] = {
    {OptionId::OutputDir, "", "--output-dir", "DIR", Takes::Value,
     TranslatableText("convert each SOURCE into DIR/(its file name);\n"
                      "a missing DIR is created (its parent must exist)"),
     true},
    {OptionId::Check, "", "--check", "", Takes::Nothing,
     TranslatableText("tell for each FILE whether it is a beta or a release file;\n"
                      "changes nothing"),
     true},
    {OptionId::InPlace, "", "--in-place", "", Takes::Nothing,
     TranslatableText("convert each FILE into itself; files already\n"
                      "converted are left as they are"),
     true},
    {OptionId::Backup, "-b", "--backup", "CONTROL", Takes::OptionalValue,
     TranslatableText("keep each file that is replaced as FILE~ (see -S);\n"
                      "CONTROL: simple or never (the default),\n"
                      "none or off (no backup)")},
    {OptionId::Suffix, "-S", "--suffix", "SUFFIX", Takes::Value,
     TranslatableText("make backups with SUFFIX instead of ~")},
    {OptionId::Progress, "", "--progress", "", Takes::Nothing,
     TranslatableText("show the progress of long conversions on standard error\n"
                      "(the default when standard error is a terminal)")},
    {OptionId::NoProgress, "", "--no-progress", "", Takes::Nothing,
     TranslatableText("show no progress")},
    {OptionId::Help, "-h", "--help", "", Takes::Nothing,
     TranslatableText("show this help and exit")},
    {OptionId::Version, "", "--version", "", Takes::Nothing,
     TranslatableText("show the version and exit")},
};

// The help's parts; each is translated whole, in the words' order of its
// language. The lines that name the calls are the start of help2man's page.
const char* const UsageLines = TranslatableText(
    "Usage: korvane-converter-cli SOURCE DESTINATION\n"
    "  or:  korvane-converter-cli --output-dir DIR SOURCE...\n"
    "  or:  korvane-converter-cli --check FILE...\n"
    "  or:  korvane-converter-cli --in-place FILE...\n"
    "\n"
    "Converts Korvane data files from the beta-version format into the release\n"
    "format, as the window program korvane-converter does.\n"
    "Nothing is printed on success.\n"
    "\n");

const char* const UsageNotes = TranslatableText(
    "An existing DESTINATION is replaced only once its new contents are complete.\n"
    "Sources with the same file name are refused with --output-dir, before any\n"
    "is converted, as they would overwrite each other; so are outputs that are\n"
    "one file, and an output that is the very file of another source.\n"
    "With --in-place, a FILE already in the release format is named on standard\n"
    "error and left as it is; that is no failure. Names given twice, or two\n"
    "names of one file, are refused before any is converted, and so is a FILE\n"
    "that is the backup name of another.\n"
    "A backup is the old file itself, FILE followed by the suffix (beside the\n"
    "file a link leads to); it is complete on disk before the new file takes\n"
    "FILE's name, and replaces an earlier backup. The suffix is -S's, else\n"
    "SIMPLE_BACKUP_SUFFIX's, else ~; it may not be empty or hold a '/'. Only\n"
    "simple backups are made: --backup=numbered and =existing are refused, and\n"
    "VERSION_CONTROL is not read. -S alone asks for backups too.\n"
    "Each failure writes one line to standard error:\n"
    "  korvane-converter-cli: FILE: MESSAGE (CAUSE)\n"
    "FILE is the destination when writing failed, the source when reading\n"
    "failed, and both when they are one file; MESSAGE is the message the window\n"
    "shows; CAUSE is the system's error or why the converter refused.\n"
    "--check writes one line for each FILE to standard output, in every language:\n"
    "  FILE: beta N\n"
    "  FILE: release N\n"
    "  FILE: neither (CAUSE)\n"
    "N is the number of records; CAUSE says why the file is of neither format.\n"
    "Exit status: 0 all converted (with --check: every FILE beta or release),\n"
    "1 a conversion failed (a FILE of neither format), 2 wrong usage.\n");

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

// The option that `arg` ("-h", "-SVALUE", "--name" or "--name=value")
// names, with the value given in the same argument in *inlineValue; null
// for none.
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
  // A short option that needs a value may have it joined on: "-S.bak".
  const bool joined = arg.size() > 2 && arg[1] != '-';
  for (const Option& option : Options) {
    if (joined && option.takes == Takes::Value && arg.compare(0, 2, option.shortName) == 0) {
      *hasInlineValue = true;
      *inlineValue = arg.substr(2);
      return &option;
    }
  }
  return nullptr;
}

// The words --backup=CONTROL takes, as GNU tools spell them; "never" means
// never numbered, that is simple.
struct ControlWord {
  const char* word;
  BackupControl control;
};
constexpr ControlWord ControlWords[] = {
    {"none", BackupControl::None},         {"off", BackupControl::None},
    {"simple", BackupControl::Simple},     {"never", BackupControl::Simple},
    {"existing", BackupControl::Existing}, {"nil", BackupControl::Existing},
    {"numbered", BackupControl::Numbered}, {"t", BackupControl::Numbered},
};

// The control `word` names, whole or by a beginning that only words of one
// control share, into *control; on a wrong word returns what was wrong.
std::string ParseBackupControl(const std::string& word, BackupControl* control) {
  const ControlWord* found = nullptr;
  bool ambiguous = false;
  for (const ControlWord& candidate : ControlWords) {
    if (word == candidate.word) {
      found = &candidate;
      ambiguous = false;
      break;
    }
    if (word.empty() || std::string(candidate.word).rfind(word, 0) != 0) continue;
    ambiguous = ambiguous || (found != nullptr && found->control != candidate.control);
    if (found == nullptr) found = &candidate;
  }
  if (ambiguous) {
    return FilledIn(Translated("ambiguous backup control '{1}' (simple, never, none or off)"),
                    {word});
  }
  if (found == nullptr) {
    return FilledIn(Translated("invalid backup control '{1}' (simple, never, none or off)"),
                    {word});
  }
  if (found->control == BackupControl::Numbered || found->control == BackupControl::Existing) {
    return FilledIn(Translated("--backup={1}: only simple backups are made"), {word});
  }
  *control = found->control;
  return "";
}

// The separators that would make a suffix name a file in another folder.
#ifdef _WIN32
constexpr char Separators[] = "/\\";
#else
constexpr char Separators[] = "/";
#endif

// What is wrong with `suffix` as a backup suffix, or "".
std::string CheckSuffix(const std::string& suffix) {
  if (suffix.empty()) return Translated("--suffix needs a suffix");
  if (suffix.find_first_of(Separators) != std::string::npos) {
    return FilledIn(Translated("backup suffix {1} holds a folder separator"),
                    {ShowsAsItIs(suffix) ? "'" + suffix + "'" : ShownName(suffix)});
  }
  return "";
}

// Applies `option` with `value` (where `hasValue`) to *call; on a wrong
// use returns what was wrong.
std::string ApplyOption(const Option& option, const std::string& value, bool hasValue,
                        Invocation* call) {
  switch (option.id) {
    case OptionId::OutputDir:
      if (call->hasOutputDir) return Translated("--output-dir given more than once");
      if (value.empty()) return Translated("--output-dir needs a folder");
      call->hasOutputDir = true;
      call->outputDir = value;
      break;
    case OptionId::Check:
      call->check = true;
      break;
    case OptionId::InPlace:
      call->inPlace = true;
      break;
    case OptionId::Backup:
      call->backupAsked = true;
      call->backupControl = BackupControl::Simple;
      if (hasValue) return ParseBackupControl(value, &call->backupControl);
      break;
    case OptionId::Suffix:
      call->backupAsked = true;
      call->hasSuffix = true;
      call->suffix = value;
      return CheckSuffix(value);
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
  if (call.check) return count == 0 ? Translated("missing FILE to check") : "";
  if (call.inPlace && count == 0) return Translated("missing FILE");
  if (call.hasOutputDir && count == 0) return Translated("missing source");
  if (!call.hasOutputDir && !call.inPlace) {
    if (count == 0) return Translated("missing source and destination");
    if (count == 1) return Translated("missing destination");
    if (count > 2) {
      return FilledIn(Translated("too many names: {1} given, SOURCE and DESTINATION expected "
                                 "(or --output-dir DIR SOURCE...)"),
                      {std::to_string(count)});
    }
  }
  // An empty name names no file; it is most often a shell variable that was
  // never set, and is better told as such than as a file that cannot be read.
  for (std::size_t i = 0; i < count; ++i) {
    if (call.names[i].empty()) {
      const bool destination = !call.hasOutputDir && !call.inPlace && i == 1;
      if (call.inPlace) return Translated("empty name given as FILE");
      return destination ? Translated("empty name given as DESTINATION")
                         : Translated("empty name given as SOURCE");
    }
  }
  return "";
}

}  // namespace

std::string HelpText() {
  std::string text = Translated(UsageLines);
  AddOptionHelp("SOURCE DESTINATION", Translated("convert SOURCE into DESTINATION"), &text);
  for (const Option& option : Options) {
    std::string names = option.shortName;
    if (!names.empty()) names += ", ";
    names += option.longName;
    if (option.takes == Takes::Value) names += std::string(" ") + option.valueName;
    if (option.takes == Takes::OptionalValue) names += std::string("[=") + option.valueName + "]";
    AddOptionHelp(names, Translated(option.help), &text);
  }
  AddOptionHelp("--", Translated("end of options; later names may start with '-'"), &text);
  return text + "\n" + Translated(UsageNotes);
}

std::string BackupSuffix(const Invocation& call, const char* environmentSuffix) {
  if (!call.backupAsked || call.backupControl == BackupControl::None) return "";
  if (call.hasSuffix) return call.suffix;
  // As GNU tools do, an unusable suffix from the environment is passed over.
  if (environmentSuffix != nullptr && CheckSuffix(environmentSuffix).empty()) {
    return environmentSuffix;
  }
  return "~";
}

std::string Parse(const std::vector<std::string>& args, Invocation* call) {
  bool optionsEnded = false;
  const Option* mode = nullptr;    // the option that chose what the call does
  const Option* backup = nullptr;  // the first option that asked for backups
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
    if (option == nullptr) {
      return FilledIn(Translated("unknown option {1}"),
                      {ShowsAsItIs(arg) ? "'" + arg + "'" : ShownName(arg)});
    }
    if (hasInlineValue && option->takes == Takes::Nothing) {
      return FilledIn(Translated("option '{1}' takes no value"), {option->longName});
    }
    // A value missing at the end counts as an empty one, which the option refuses.
    const bool needsValue = option->takes == Takes::Value;
    if (needsValue && !hasInlineValue && i + 1 < args.size()) value = args[++i];
    if (option->choosesMode) {
      if (mode != nullptr && mode != option) {
        return FilledIn(Translated("{1} and {2} cannot be used together"),
                        {mode->longName, option->longName});
      }
      mode = option;
    }
    const std::string wrong = ApplyOption(*option, value, needsValue || hasInlineValue, call);
    if (!wrong.empty()) return wrong;
    if (backup == nullptr && (option->id == OptionId::Backup || option->id == OptionId::Suffix)) {
      backup = option;
    }
  }
  // --check replaces nothing, so a backup asked for with it would silently
  // not be made.
  if (call->check && backup != nullptr) {
    return FilledIn(Translated("{1} and {2} cannot be used together"),
                    {"--check", backup->longName});
  }
  return CheckNames(*call);
}

}  // namespace korvane::cli
