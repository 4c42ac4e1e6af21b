// The command line's options: what a call asks for, and its help text.
#pragma once

#include <string>
#include <vector>

namespace korvane::cli {

// Whether to show progress: as the terminal says, or as an option forces.
enum class ProgressChoice { Automatic, Shown, Hidden };

// What a command line asks for.
struct Invocation {
  bool help = false;
  bool version = false;
  ProgressChoice progress = ProgressChoice::Automatic;
  bool check = false;  // tell what each name is, instead of converting
  bool hasOutputDir = false;
  std::string outputDir;
  std::vector<std::string> names;
};

// Parses `args` (without the program name) into *call; for a wrong call
// returns what was wrong, else "".
std::string Parse(const std::vector<std::string>& args, Invocation* call);

// The text that --help shows.
std::string HelpText();

}  // namespace korvane::cli
