// The command line's options: what a call asks for, and its help text.
#pragma once

#include <string>
#include <vector>

namespace korvane::cli {

// Whether to show progress: as the terminal says, or as an option forces.
enum class ProgressChoice { Automatic, Shown, Hidden };

// How backups are made, as --backup=CONTROL names it; only simple ones are.
enum class BackupControl { None, Simple, Numbered, Existing };

// What a command line asks for.
struct Invocation {
  bool help = false;
  bool version = false;
  ProgressChoice progress = ProgressChoice::Automatic;
  bool check = false;  // tell what each name is, instead of converting
  bool hasOutputDir = false;
  std::string outputDir;
  bool inPlace = false;
  // -b, --backup or -S given, and the control of the last --backup=CONTROL.
  bool backupAsked = false;
  BackupControl backupControl = BackupControl::Simple;
  bool hasSuffix = false;
  std::string suffix;
  std::vector<std::string> names;
};

// Parses `args` (without the program name) into *call; for a wrong call
// returns what was wrong, else "".
std::string Parse(const std::vector<std::string>& args, Invocation* call);

// The suffix of the backups `call` asks for: -S's, else a usable
// `environmentSuffix` (SIMPLE_BACKUP_SUFFIX, null when unset), else "~";
// empty when no backups are made.
std::string BackupSuffix(const Invocation& call, const char* environmentSuffix);

// The text that --help shows.
std::string HelpText();

}  // namespace korvane::cli
