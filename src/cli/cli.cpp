#include "cli/cli.h"

#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/file_names.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#endif

namespace korvane::cli {
namespace {

constexpr char Usage[] =
    "Usage: korvane-converter-cli SOURCE DESTINATION\n"
    "  or:  korvane-converter-cli --output-dir DIR SOURCE...\n"
    "\n"
    "Converts beta-version data files into the release format.\n"
    "\n"
    "  SOURCE DESTINATION    convert SOURCE into DESTINATION\n"
    "  --output-dir DIR      convert each SOURCE into DIR/(its file name)\n"
    "  --                    end of options; later names may start with '-'\n"
    "  --help                show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "An existing DESTINATION is replaced only once its new contents are complete.\n"
    "On failure a line 'SOURCE: MESSAGE' goes to standard error.\n"
    "Exit status: 0 all converted, 1 a conversion failed, 2 wrong usage.\n";

struct Invocation {
  bool help = false;
  bool version = false;
  bool hasOutputDir = false;
  std::string outputDir;
  std::vector<std::string> names;
};

// Parses `args`; returns false for a wrong call.
bool Parse(const std::vector<std::string>& args, Invocation* call) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      call->names.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      call->help = true;
    } else if (arg == "--version") {
      call->version = true;
    } else if (arg == "--output-dir" && !call->hasOutputDir && i + 1 < args.size()) {
      call->hasOutputDir = true;
      call->outputDir = args[++i];
    } else if (arg.rfind("--output-dir=", 0) == 0 && !call->hasOutputDir) {
      call->hasOutputDir = true;
      call->outputDir = arg.substr(sizeof("--output-dir=") - 1);
    } else {
      return false;
    }
  }
  if (call->help || call->version) return true;
  if (call->hasOutputDir) return !call->outputDir.empty() && !call->names.empty();
  return call->names.size() == 2;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (BaseNameOf(folder).empty()) return folder + name;  // ends in a separator
  return folder + "/" + name;
}

// Converts one file; reports a failure on `err`. Returns true on success.
bool ConvertOne(const std::string& source, const std::string& destination, std::ostream& err) {
  const ConvertResult result = ConvertDataFile(source, destination);
  if (result == ConvertOk) return true;
  err << source << ": " << ReportText(result).text << '\n';
  return false;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Invocation call;
  if (!Parse(args, &call)) {
    err << Usage;
    return ExitUsage;
  }
  if (call.help) {
    out << Usage;
    return ExitOk;
  }
  if (call.version) {
    out << "korvane-converter-cli " << KORVANE_VERSION << '\n';
    return ExitOk;
  }
  BuildHeaderTemplate();
  if (!call.hasOutputDir) {
    return ConvertOne(call.names[0], call.names[1], err) ? ExitOk : ExitConversionFailed;
  }
  bool allConverted = true;
  for (const std::string& source : call.names) {
    allConverted &= ConvertOne(source, JoinPath(call.outputDir, BaseNameOf(source)), err);
  }
  return allConverted ? ExitOk : ExitConversionFailed;
}

}  // namespace korvane::cli
