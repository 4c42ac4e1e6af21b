#include "cli/cli.h"

#include <functional>
#include <map>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/file_names.h"
#include "conversion/platform_file.h"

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
    "Sources with the same file name are refused with --output-dir, before any\n"
    "is converted, as they would overwrite each other; so is an output that is\n"
    "the very file of another source.\n"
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
  std::wstring wide;
  if (!WideFileName(output, &wide)) return ClashKey(output.begin(), output.end());
  std::wstring full(::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length =
      ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (length == 0 || length >= full.size()) return wide;
  full.resize(length);
  return full;
}
#else
// Output names compared as POSIX file systems tell them apart: byte for byte.
using ClashKey = std::string;
using ClashKeyLess = std::less<std::string>;
ClashKey ClashKeyOf(const std::string& output) { return output; }
#endif

// Finds two sources of a batch that would be converted into one output file.
// Reports the first such pair on `err` and returns true; false when every
// output name is its own.
bool ReportOutputClash(const std::vector<std::string>& sources,
                       const std::vector<std::string>& outputs, std::ostream& err) {
  std::map<ClashKey, std::size_t, ClashKeyLess> firstSourceOf;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto [earlier, isNew] = firstSourceOf.emplace(ClashKeyOf(outputs[i]), i);
    if (isNew) continue;
    err << "korvane-converter-cli: " << sources[earlier->second] << " and " << sources[i]
        << " would both be converted into " << outputs[i] << "; nothing was converted\n";
    return true;
  }
  return false;
}

// Finds an output of a batch that is the very file another source is (a
// link or another name for it): converting into it would destroy that
// source, before it is read or after. Reports the first such pair on `err`
// and returns true; false when none. A source that is its own output is left
// for its conversion to refuse; sources that do not exist are left for
// their conversions to report.
bool ReportOutputThatIsASource(const std::vector<std::string>& sources,
                               const std::vector<std::string>& outputs, std::ostream& err) {
  std::map<FileIdentity, std::size_t> sourceWithIdentity;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    FileIdentity identity;
    if (IdentifyFile(sources[i], &identity)) sourceWithIdentity.emplace(identity, i);
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    FileIdentity identity;
    if (!IdentifyFile(outputs[i], &identity)) continue;
    const auto source = sourceWithIdentity.find(identity);
    if (source == sourceWithIdentity.end() || source->second == i) continue;
    err << "korvane-converter-cli: " << sources[i] << " would be converted into " << outputs[i]
        << ", which is the source " << sources[source->second] << "; nothing was converted\n";
    return true;
  }
  return false;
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
  // Two sources with one file name would overwrite each other's output, and
  // an output that is another source would destroy it: refused before
  // anything is converted.
  const std::vector<std::string> outputs = OutputNames(call.outputDir, call.names);
  if (ReportOutputClash(call.names, outputs, err) ||
      ReportOutputThatIsASource(call.names, outputs, err)) {
    return ExitUsage;
  }
  bool allConverted = true;
  for (std::size_t i = 0; i < call.names.size(); ++i) {
    allConverted &= ConvertOne(call.names[i], outputs[i], err);
  }
  return allConverted ? ExitOk : ExitConversionFailed;
}

}  // namespace korvane::cli
