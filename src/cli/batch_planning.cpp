#include "cli/batch_planning.h"

#include <functional>
#include <map>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "cli/reporting.h"
#include "cli/shown_name.h"
#include "conversion/create_folder.h"
#include "conversion/destination_folders.h"
#include "conversion/file_names.h"
#include "conversion/source_file.h"
#include "translation/translation.h"
#ifdef _WIN32
#include "conversion/windows_names.h"
#include "conversion/windows_text.h"
#else
#include "conversion/folder_walk.h"
#endif

namespace korvane::cli {
namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (BaseNameOf(folder).empty()) return folder + name;  // ends in a separator
  return folder + "/" + name;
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

// Whether a source's conversion may get as far as writing its output. One
// whose name ends in a separator, "." or ".." names a folder if anything (its
// output name would be the output folder itself or its parent), and on
// Windows one whose name Windows takes otherwise than Explorer is refused for
// its name ("x.mdt." would be "x.mdt"): its conversion refuses it before it
// writes, so it cannot clash with another source's output.
bool MayWriteOutput(const std::string& source) {
#ifdef _WIN32
  if (WindowsNameRefusal(source) != Refusal::None) return false;
#endif
  return NamesAFile(BaseNameOf(source));
}

// Finds two sources of a batch that would be converted into one output file.
// Reports the first such pair on `err` and returns true; false when every
// output name is its own.
bool ReportOutputClash(const std::vector<std::string>& sources,
                       const std::vector<std::string>& outputs, std::ostream& err) {
  std::map<ClashKey, std::size_t, ClashKeyLess> firstSourceOf;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!MayWriteOutput(sources[i])) continue;
    const auto [earlier, isNew] = firstSourceOf.emplace(ClashKeyOf(outputs[i]), i);
    if (isNew) continue;
    err << ProgramName << ": "
        << FilledIn(
               Translated("{1} and {2} would both be converted into {3}; "
                          "nothing was converted"),
               {ShownName(sources[earlier->second]), ShownName(sources[i]), ShownName(outputs[i])})
        << '\n';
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
      err << ProgramName << ": "
          << FilledIn(
                 Translated("{1} would be converted into {2}, which is the source {3}; "
                            "nothing was converted"),
                 {ShownName(sources[i]), ShownName(outputs[i]), ShownName(sources[source->second])})
          << '\n';
      return true;
    }
    std::size_t earlier = i;
    if (place.exists) earlier = outputWithIdentity.emplace(place.file, i).first->second;
    if (earlier == i && !place.where.empty()) {
      earlier = outputAtPlace.emplace(place.where, i).first->second;
    }
    if (earlier == i) continue;
    err << ProgramName << ": "
        << FilledIn(Translated("{1} and {2} would both be converted into {3}, which is also {4}; "
                               "nothing was converted"),
                    {ShownName(sources[earlier]), ShownName(sources[i]),
                     ShownName(outputs[earlier]), ShownName(outputs[i])})
        << '\n';
    return true;
  }
  return false;
}

// Where the file `name` is, as a conversion in place would replace it (a
// link's target), and where its backup with `suffix` would stand: by folder
// identity and name where the system tells them, else by the names' keys.
struct InPlaceFile {
  ClashKey name;
  ClashKey backupName;
  std::string where;  // empty where the system cannot tell, or no file is there
  bool exists = false;
  FileIdentity identity;
};

InPlaceFile LocateInPlace(const std::string& name, const std::string& suffix,
                          DestinationFolders& folders) {
  InPlaceFile file;
  file.name = ClashKeyOf(name);
  file.backupName = ClashKeyOf(name + suffix);
  DestinationPlace place;
  if (LocateDestination(name, &place, folders)) file.where = place.where;
  file.exists = IdentifyFile(name, &file.identity);
  return file;
}

// The files already looked at, by name, place and identity.
struct SeenFiles {
  std::map<ClashKey, std::size_t, ClashKeyLess> byName;
  std::map<std::string, std::size_t> byPlace;
  std::map<FileIdentity, std::size_t> byIdentity;

  // Records `file`, the one at `index`; returns the index of an earlier one
  // that is the same file, or `index`.
  std::size_t Add(const InPlaceFile& file, std::size_t index) {
    std::size_t earlier = byName.emplace(file.name, index).first->second;
    if (earlier == index && !file.where.empty()) {
      earlier = byPlace.emplace(file.where, index).first->second;
    }
    if (earlier == index && file.exists) {
      earlier = byIdentity.emplace(file.identity, index).first->second;
    }
    return earlier;
  }

  // The index of the file standing where the backup of `file` with `suffix`
  // would, or `index`, `file`'s own.
  std::size_t BackupOf(const InPlaceFile& file, const std::string& suffix,
                       std::size_t index) const {
    const auto named = byName.find(file.backupName);
    if (named != byName.end()) return named->second;
    const auto placed = file.where.empty() ? byPlace.end() : byPlace.find(file.where + suffix);
    return placed != byPlace.end() ? placed->second : index;
  }
};

}  // namespace

bool ReportRepeatedFiles(const std::vector<std::string>& files, const std::string& backupSuffix,
                         std::ostream& err) {
  DestinationFolders folders;
  std::vector<InPlaceFile> located;
  SeenFiles seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    located.push_back(LocateInPlace(files[i], backupSuffix, folders));
    const std::size_t earlier = seen.Add(located[i], i);
    if (earlier == i) continue;
    err << ProgramName << ": "
        << FilledIn(Translated("{1} and {2} are one file; nothing was converted"),
                    {ShownName(files[earlier]), ShownName(files[i])})
        << '\n';
    return true;
  }
  if (backupSuffix.empty()) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t backup = seen.BackupOf(located[i], backupSuffix, i);
    if (backup == i) continue;
    err << ProgramName << ": "
        << FilledIn(Translated("{1} is the backup name of {2}; nothing was converted"),
                    {ShownName(files[backup]), ShownName(files[i])})
        << '\n';
    return true;
  }
  return false;
}

bool ReportSourceThatIsABackup(const std::vector<std::string>& sources,
                               const std::vector<std::string>& outputs,
                               const std::string& backupSuffix, std::ostream& err) {
  if (backupSuffix.empty()) return false;
  DestinationFolders folders;
  SeenFiles seen;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    seen.Add(LocateInPlace(sources[i], backupSuffix, folders), i);
  }
  const std::size_t none = sources.size();
  for (const std::string& output : outputs) {
    const std::size_t source =
        seen.BackupOf(LocateInPlace(output, backupSuffix, folders), backupSuffix, none);
    if (source == none) continue;
    err << ProgramName << ": "
        << FilledIn(Translated("{1} is the backup name of {2}; nothing was converted"),
                    {ShownName(sources[source]), ShownName(output)})
        << '\n';
    return true;
  }
  return false;
}

std::vector<std::string> OutputNames(const std::string& outputDir,
                                     const std::vector<std::string>& sources) {
  std::vector<std::string> outputs;
  for (const std::string& source : sources) {
    outputs.push_back(JoinPath(outputDir, BaseNameOf(source)));
  }
  return outputs;
}

bool ReportCollidingOutputs(const std::vector<std::string>& sources,
                            const std::vector<std::string>& outputs, std::ostream& err) {
  return ReportOutputClash(sources, outputs, err) ||
         ReportOutputThatIsAnotherFile(sources, outputs, err);
}

#ifdef _WIN32
Standing WhatStandsAt(const std::string& path) {
  std::wstring wide;
  if (!WideFileName(path, &wide)) return Standing::Nothing;  // creating it says why not
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Standing::Nothing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Standing::Folder : Standing::SomethingElse;
}
#else
Standing WhatStandsAt(const std::string& path) {
  const Expected<struct stat> status = LookUpPath(path);
  if (!status) return Standing::Nothing;  // creating it says why not
  return S_ISDIR(status->st_mode) ? Standing::Folder : Standing::SomethingElse;
}
#endif

StepResult CreateMissingFolder(const std::string& path) {
  const StepResult created = CreateFolder(path);
  // A folder made meanwhile by another program will do; one this call made
  // but could not make durable will not (it has been removed again).
  if (!created && created.cause().step == FailedStep::Create &&
      WhatStandsAt(path) == Standing::Folder) {
    return StepResult::Done();
  }
  return created;
}

}  // namespace korvane::cli
