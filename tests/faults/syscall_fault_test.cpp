// Fails each system call that a conversion makes, one at a time, with the
// kernel's own error paths injected by strace, and kills the conversion at
// each of them. Whatever happens, the source is unchanged, the destination is
// the old file (or absent) or the complete new one, and no stray file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "conversion/failure_cause.h"
#include "support/process.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::DataReadFailedMessage;
using test::ExpectedReleaseFile;
using test::NotDurableMessage;
using test::ReadFailedMessage;
using test::ReadFile;
using test::RunInFolder;
using test::ShellQuote;
using test::Snapshot;
using test::TempFolder;
using test::WriteFailedMessage;
using test::WriteFile;

// More than one stream buffer, so that the source is read and the output
// written in several system calls.
constexpr int Records = 200;
const char* const OldDestination = "the previous release file";

const std::string Source = "in.mdt";
const std::string Destination = "out.mdt";

std::string Converter() { return ShellQuote(KORVANE_CLI_PATH) + " in.mdt out.mdt"; }

// One system call of a conversion: its name, which call of that name it is
// in the whole process (as strace's when= counts), and its traced line.
struct Syscall {
  std::string name;
  int occurrence;
  std::string line;
};

// A call on the conversion's own files: the source, the destination, the
// temporary file or their folder (strace -y shows the file behind each
// descriptor). Memory management, and what a sanitizer runtime does for
// itself, are left alone.
bool IsConversionCall(const std::string& line, const std::string& folder) {
  static const char* const ours[] = {".mdt", ".korvane-tmp-", "(deleted)", "/proc/self/fd",
                                     "\".\""};
  for (const char* mark : ours) {
    if (line.find(mark) != std::string::npos) return true;
  }
  // The folder itself by descriptor (syncing it), as in "fsync(4</tmp/x>)".
  const std::size_t at = line.find("<" + folder + ">)");
  return at != std::string::npos && at > 0 &&
         std::isdigit(static_cast<unsigned char>(line[at - 1]));
}

// The calls on the conversion's files, from its first look at `firstSource`.
std::vector<Syscall> ConversionCalls(const std::string& log, const std::string& folder,
                                     const std::string& firstSource = Source) {
  std::vector<Syscall> calls;
  std::map<std::string, int> seen;
  bool converting = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0) {
      continue;
    }
    const std::string name = line.substr(0, open);
    const int occurrence = ++seen[name];
    if (name == "execve") continue;
    if (line.find('"' + firstSource + '"') != std::string::npos) converting = true;
    if (converting && IsConversionCall(line, folder)) calls.push_back({name, occurrence, line});
  }
  return calls;
}

// True when `call` is on the temporary file: an unnamed one (which strace -y
// shows as deleted) or a hidden named one.
bool OnTemporaryFile(const Syscall& call) {
  return call.line.find("(deleted)") != std::string::npos ||
         call.line.find(".korvane-tmp-") != std::string::npos;
}

// Runs `command` in `folder` under strace with the further `options`, and
// returns the calls on the conversion's files from its first look at
// `firstSource`; the run's outcome goes to `run`.
std::vector<Syscall> TracedCalls(const TempFolder& folder, const std::string& options,
                                 const std::string& command, test::ProcessResult* run,
                                 const std::string& firstSource = Source) {
  const std::string log = folder / "trace.log";
  *run =
      RunInFolder(folder.path(), "strace -qqq -y -o " + ShellQuote(log) + " " + options + command);
  return ConversionCalls(ReadFile(log), folder.path(), firstSource);
}

// Runs `command` in `folder` with `fault` injected by strace at `call`, with
// the further strace `options`. No core dump (SIGQUIT and SIGXCPU would
// leave one in the folder).
test::ProcessResult RunWithFault(const TempFolder& folder, const std::string& options,
                                 const Syscall& call, const std::string& fault,
                                 const std::string& command) {
  return RunInFolder(folder.path(), "ulimit -c 0; strace -qqq -o /dev/null " + options +
                                        "-e inject=" + call.name + ":" + fault +
                                        ":when=" + std::to_string(call.occurrence) + " " + command);
}

// The signals that interrupt a conversion, as strace delivers them, and the
// exit status of a shell whose command they ended: 128 + the number. 34 and
// 64 are the first and last real-time signals the C library leaves to
// programs (SIGRTMIN and SIGRTMAX).
struct Interruption {
  const char* fault;
  int number;
};
const Interruption Interruptions[] = {
    {"signal=INT", 2},     {"signal=TERM", 15},   {"signal=HUP", 1},   {"signal=QUIT", 3},
    {"signal=XCPU", 24},   {"signal=VTALRM", 26}, {"signal=PROF", 27}, {"signal=USR1", 10},
    {"signal=USR2", 12},   {"signal=ALRM", 14},   {"signal=PWR", 30},  {"signal=IO", 29},
    {"signal=STKFLT", 16}, {"signal=34", 34},     {"signal=64", 64},
};

// The file and message of the line that some injected failures give (any
// cause follows), or an empty message where several outcomes are sound
// (a failed look at a file's status, say, only means "not the same file").
// `placed` says whether the finished file was already linked or renamed into
// place before this call: closing the descriptor kept past that point may
// fail without harm.
struct FailureReport {
  std::string file;
  std::string message;
};
FailureReport ExpectedFailure(const Syscall& call, const std::string& fault, int sourceReadsBefore,
                              bool placed) {
  const FailureReport readFailed = {Source, ReadFailedMessage};
  const FailureReport writeFailed = {Destination, WriteFailedMessage};
  const bool onTemporary = OnTemporaryFile(call);
  const bool onSource = call.line.find("in.mdt") != std::string::npos;
  if (call.name == "read" && onSource) {
    return sourceReadsBefore == 0 ? readFailed : FailureReport{Source, DataReadFailedMessage};
  }
  if (call.name == "openat" && onSource) return readFailed;
  if (fault.rfind("signal=", 0) == 0) return {};
  if ((call.name == "write" || call.name == "fsync") && onTemporary) return writeFailed;
  if (call.name == "close" && onTemporary && !placed) return writeFailed;
  if (call.name == "linkat" || call.name.rfind("rename", 0) == 0 || call.name == "fchmod" ||
      call.name == "fchown") {
    return writeFailed;
  }
  return {};
}

// The faults injected at `call`: failures as the kernel could give them, a
// kill, and `interruption`, a signal the converter cleans up after (the
// sweeps take the interruptions by turns from call to call).
std::vector<std::string> FaultsAt(const Syscall& call, const Interruption& interruption) {
  std::vector<std::string> faults = {"error=EIO", "signal=KILL"};
  if (call.name == "write" || call.name == "fsync" || call.name == "close" ||
      call.name == "syncfs") {
    faults.push_back("error=ENOSPC");
  }
  if (call.name == "read") faults.push_back("retval=0");
  if (call.name == "openat" && call.line.find("O_TMPFILE") != std::string::npos) {
    faults.push_back("error=EOPNOTSUPP");  // a file system without unnamed files
  }
  faults.push_back(interruption.fault);
  return faults;
}

// True when what a killed conversion left beside its files, `strays`, is
// sound: an interruption (`interrupted`) leaves nothing. After SIGKILL a
// temporary file is left only where no unnamed file could be had, or in the
// instant between naming the finished file and renaming it over the
// destination (`call`); it carries the marker.
bool KilledLeftOnlyMarkedFiles(const std::map<std::string, std::string>& strays, bool interrupted,
                               bool unnamedFiles, const Syscall& call) {
  for (const auto& entry : strays) {
    const bool marked = entry.first.find(".korvane-tmp-") != std::string::npos;
    if (interrupted || (unnamedFiles && call.name != "renameat") || !marked) return false;
  }
  return true;
}

// One run of a sweep: the fault injected at a call, and how the run ended.
struct FaultedRun {
  const Syscall& call;
  bool interrupted;  // the fault is the call's interruption
  bool killed;       // the run ended by the fault's signal
  test::ProcessResult result;
};

// What a sweep did: its cases, and those whose outcome was not sound.
struct SweepCount {
  int cases = 0;
  int lost = 0;
};

// Runs `command` with each fault of FaultsAt injected at each of `calls`
// but those `kept` (strace takes one fault per call: those that shape the
// file system stay), in a folder made by `prepare`, under the further
// strace `options`; `sound` says whether what a run left is sound.
SweepCount Sweep(const std::vector<Syscall>& calls, const std::function<bool(const Syscall&)>& kept,
                 const std::function<void(const TempFolder&)>& prepare, const std::string& options,
                 const std::string& command,
                 const std::function<bool(const TempFolder&, const FaultedRun&)>& sound) {
  std::size_t callIndex = 0;
  SweepCount count;
  for (const Syscall& call : calls) {
    if (kept(call)) continue;
    const Interruption& interruption = Interruptions[callIndex++ % std::size(Interruptions)];
    for (const std::string& fault : FaultsAt(call, interruption)) {
      SCOPED_TRACE(fault + " at " + call.line);
      ++count.cases;
      TempFolder folder;
      prepare(folder);
      const test::ProcessResult run = RunWithFault(folder, options, call, fault, command);
      const bool interrupted = fault == interruption.fault;
      const bool killed = run.exitCode == 128 + (interrupted ? interruption.number : 9);
      if (!sound(folder, {call, interrupted, killed, run})) ++count.lost;
    }
  }
  return count;
}

// Parameters: whether a destination exists already, and whether the file
// system offers unnamed temporary files (without them the converter falls
// back to a hidden named one, and that road is swept as well).
class SyscallFaultTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  }

  // A folder holding the source and, when the parameter says so, an old destination.
  void Prepare(const TempFolder& folder) const {
    WriteFile(folder / Source, BetaFile(Records, Records));
    if (std::get<0>(GetParam())) WriteFile(folder / Destination, OldDestination);
  }
};

TEST_P(SyscallFaultTest, EveryFailedOrInterruptedCallLosesNothing) {
  const bool hadDestination = std::get<0>(GetParam());
  const bool unnamedFiles = std::get<1>(GetParam());
  const Bytes source = BetaFile(Records, Records);
  const Bytes converted = ExpectedReleaseFile(Records);
  const Bytes old = hadDestination ? OldDestination : "<missing>";

  TempFolder traced;
  Prepare(traced);
  test::ProcessResult trace;
  std::vector<Syscall> calls = TracedCalls(traced, "", Converter(), &trace);
  ASSERT_EQ(0, trace.exitCode) << trace.errText;
  ASSERT_GT(calls.size(), 20u);

  // Without unnamed files: every run has the O_TMPFILE open fail as on a file
  // system without them. strace takes one fault per system call, so the other
  // opens are not failed in this mode.
  std::string noUnnamedFiles;
  if (!unnamedFiles) {
    noUnnamedFiles = test::NoUnnamedFilesOption(traced.path(), Converter());
    ASSERT_FALSE(noUnnamedFiles.empty());
    // Traced as the cases run: with the old destination back, or none.
    std::remove((traced / Destination).c_str());
    if (hadDestination) WriteFile(traced / Destination, OldDestination);
    calls = TracedCalls(traced, noUnnamedFiles, Converter(), &trace);
    ASSERT_EQ(0, trace.exitCode) << trace.errText;
  }

  std::size_t callIndex = 0;
  int cases = 0;
  int lost = 0;
  int sourceReads = 0;
  bool placed = false;
  for (const Syscall& call : calls) {
    if (!unnamedFiles && call.name == "openat") continue;
    const Interruption& interruption = Interruptions[callIndex++ % std::size(Interruptions)];
    const std::vector<std::string> faults = FaultsAt(call, interruption);
    for (const std::string& fault : faults) {
      SCOPED_TRACE(fault + " at " + call.line);
      ++cases;
      TempFolder folder;
      Prepare(folder);
      const auto run = RunWithFault(folder, noUnnamedFiles, call, fault, Converter());
      const bool interrupted = fault == interruption.fault;
      const bool killed = run.exitCode == 128 + (interrupted ? interruption.number : 9);
      const Bytes now = ReadFile(folder / Destination);
      auto entries = Snapshot(folder.path());
      entries.erase(Source);
      entries.erase(Destination);
      bool sound = ReadFile(folder / Source) == source;
      if (killed) {
        sound = sound && (now == old || now == converted) &&
                KilledLeftOnlyMarkedFiles(entries, interrupted, unnamedFiles, call);
      } else {
        const bool ok = run.exitCode == 0 && run.errText.empty() && now == converted;
        const bool failed = run.exitCode == 1 && now == old;
        // A folder whose sync fails leaves the new file in place, told apart.
        const bool notDurable = run.exitCode == 1 && now == converted &&
                                test::IsFailureLine(run.errText, Destination, NotDurableMessage);
        // An interruption must end the process, as it would without handler.
        sound = sound && !interrupted && entries.empty() && (ok || failed || notDurable);
        const FailureReport expected = ExpectedFailure(call, fault, sourceReads, placed);
        if (!expected.message.empty()) {
          EXPECT_TRUE(test::IsFailureLine(run.errText, expected.file, expected.message));
        }
      }
      EXPECT_TRUE(sound) << "exit " << run.exitCode << ", " << run.errText
                         << "destination: " << now.substr(0, 40) << ", strays: " << entries.size();
      if (!sound) ++lost;
    }
    if (call.name == "read" && call.line.find("in.mdt") != std::string::npos) ++sourceReads;
    if (call.name == "linkat" || call.name.rfind("rename", 0) == 0) placed = true;
  }
  std::cout << "[sweep] strace injection, destination " << (hadDestination ? "existing" : "new")
            << ", temporary file " << (unnamedFiles ? "unnamed" : "named") << ": " << calls.size()
            << " calls, " << cases << " cases, " << lost << " lost\n";
}

// The order that makes a conversion durable, read from a traced run: room
// for the whole file is reserved before anything is written (so a full disk
// shows before any record is copied); the finished file is synced before it
// gets any name; the folder is synced after the name is in place; a hidden
// temporary name is created exclusively, never over a file that is there.
// The temporary file is created for the user alone (0600), and gets its
// final mode only once it is complete.
TEST_P(SyscallFaultTest, CallsThatMakeTheNewFileDurableComeInOrder) {
  TempFolder traced;
  Prepare(traced);
  const std::string noUnnamedFiles =
      std::get<1>(GetParam()) ? "" : test::NoUnnamedFilesOption(traced.path(), Converter());
  std::remove((traced / Destination).c_str());
  Prepare(traced);
  test::ProcessResult trace;
  const std::vector<Syscall> calls = TracedCalls(traced, noUnnamedFiles, Converter(), &trace);
  ASSERT_EQ(0, trace.exitCode) << trace.errText;

  // Positions in `calls` (calls.size() when there is none).
  const auto first = [&](const std::function<bool(const Syscall&)>& match) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (match(calls[i])) return i;
    }
    return calls.size();
  };
  const auto last = [&](const std::function<bool(const Syscall&)>& match) {
    for (std::size_t i = calls.size(); i > 0; --i) {
      if (match(calls[i - 1])) return i - 1;
    }
    return calls.size();
  };
  const auto placing = [](const Syscall& call) {
    return call.name == "linkat" || call.name.rfind("rename", 0) == 0;
  };
  const std::size_t reserve =
      first([&](const Syscall& c) { return c.name == "fallocate" && OnTemporaryFile(c); });
  const std::size_t firstWrite =
      first([&](const Syscall& c) { return c.name == "write" && OnTemporaryFile(c); });
  const std::size_t lastWrite =
      last([&](const Syscall& c) { return c.name == "write" && OnTemporaryFile(c); });
  const std::size_t fileSync =
      first([&](const Syscall& c) { return c.name == "fsync" && OnTemporaryFile(c); });
  const std::size_t firstPlacing = first(placing);
  const std::size_t lastPlacing = last(placing);
  const std::size_t folderSync = last([&](const Syscall& c) {
    return c.name == "fsync" && c.line.find("<" + traced.path() + ">)") != std::string::npos;
  });

  ASSERT_LT(lastWrite, calls.size()) << "no write on the temporary file";
  ASSERT_LT(lastPlacing, calls.size()) << "the file was not put in place";
  EXPECT_LT(reserve, firstWrite) << "room reserved before the first write";
  EXPECT_LT(lastWrite, fileSync) << "synced after the last write";
  EXPECT_LT(fileSync, firstPlacing) << "synced before it is named";
  EXPECT_LT(lastPlacing, folderSync) << "folder synced after the name is in place";
  EXPECT_EQ(folderSync, last([](const Syscall& c) { return c.name == "fsync"; }));
  // Only the user may open the temporary file while it is written; it gets
  // its final mode once complete, before the sync.
  const std::size_t finalMode =
      first([&](const Syscall& c) { return c.name == "fchmod" && OnTemporaryFile(c); });
  EXPECT_LT(lastWrite, finalMode) << "final mode set once the contents are complete";
  EXPECT_LT(finalMode, fileSync) << "final mode set before the sync";
  bool created = false;
  for (const Syscall& call : calls) {
    if (call.name != "openat") continue;
    if (call.line.find(".korvane-tmp-") != std::string::npos) {
      EXPECT_NE(std::string::npos, call.line.find("O_CREAT|O_EXCL")) << call.line;
    }
    if (call.line.find("O_TMPFILE") != std::string::npos ||
        call.line.find(".korvane-tmp-") != std::string::npos) {
      EXPECT_NE(std::string::npos, call.line.find(", 0600)")) << call.line;
      created = true;
    }
  }
  EXPECT_TRUE(created) << "no temporary file was created";
}

INSTANTIATE_TEST_SUITE_P(DestinationAndFileSystem, SyscallFaultTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// A file converted in place with a backup, over an earlier backup: the
// backup's name, and its contents before.
const std::string Backup = Source + "~";
const char* const EarlierBackup = "an earlier backup";

std::string InPlaceConverter() { return ShellQuote(KORVANE_CLI_PATH) + " --in-place -b in.mdt"; }

// How the file system the in-place sweep runs on is made to look: with or
// without unnamed temporary files, with or without hard links (then the
// backup is a copy).
struct InPlaceFileSystem {
  const char* what;
  bool unnamedFiles;
  bool hardLinks;
};

void PrintTo(const InPlaceFileSystem& fileSystem, std::ostream* out) { *out << fileSystem.what; }

class InPlaceFaultTest : public ::testing::TestWithParam<InPlaceFileSystem> {
 protected:
  void SetUp() override {
    if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  }

  static void Prepare(const TempFolder& folder) {
    WriteFile(folder / Source, BetaFile(Records, Records));
    WriteFile(folder / Backup, EarlierBackup);
  }

  // The strace options that make the file system look as the parameter
  // says, found by tracing the conversion in `folder` (prepared again after).
  static std::string FileSystemOptions(const TempFolder& folder) {
    std::string options;
    if (!GetParam().unnamedFiles) {
      options = test::NoUnnamedFilesOption(folder.path(), InPlaceConverter());
      EXPECT_FALSE(options.empty());
    }
    // The backup is linked before any new file is placed: the first link.
    if (!GetParam().hardLinks) options += "-e inject=linkat:error=EMLINK:when=1 ";
    Prepare(folder);
    return options;
  }
};

// Each system call of a conversion in place with a backup fails or is
// interrupted in turn, as in the sweep of one file. After every fault the
// file is the old one or the new one, and the new one only with the
// complete old file as its backup; nothing is left beside them but, after a
// kill, a marked temporary file.
TEST_P(InPlaceFaultTest, EveryFailedOrInterruptedCallLeavesTheFileOldOrNewWithItsBackup) {
  const Bytes old = BetaFile(Records, Records);
  const Bytes converted = ExpectedReleaseFile(Records);
  TempFolder traced;
  Prepare(traced);
  const std::string options = FileSystemOptions(traced);
  test::ProcessResult trace;
  const std::vector<Syscall> calls = TracedCalls(traced, options, InPlaceConverter(), &trace);
  ASSERT_EQ(0, trace.exitCode) << trace.errText;
  ASSERT_EQ(converted, ReadFile(traced / Source));
  ASSERT_EQ(old, ReadFile(traced / Backup));
  ASSERT_GT(calls.size(), 20u);

  const auto kept = [](const Syscall& call) {
    return (!GetParam().unnamedFiles && call.name == "openat") ||
           (!GetParam().hardLinks && call.name == "linkat");
  };
  const SweepCount count = Sweep(
      calls, kept, &Prepare, options, InPlaceConverter(),
      [&](const TempFolder& folder, const FaultedRun& faulted) {
        const test::ProcessResult& run = faulted.result;
        const Bytes now = ReadFile(folder / Source);
        const Bytes backup = ReadFile(folder / Backup);
        auto entries = Snapshot(folder.path());
        entries.erase(Source);
        entries.erase(Backup);
        bool sound = (now == old && (backup == EarlierBackup || backup == old)) ||
                     (now == converted && backup == old);
        if (faulted.killed) {
          sound =
              sound && KilledLeftOnlyMarkedFiles(entries, faulted.interrupted, false, faulted.call);
        } else {
          const bool ok = run.exitCode == 0 && run.errText.empty() && now == converted;
          const bool failed = run.exitCode == 1 && now == old;
          const bool notDurable = run.exitCode == 1 && now == converted &&
                                  test::IsFailureLine(run.errText, Source, NotDurableMessage);
          sound = sound && !faulted.interrupted && entries.empty() && (ok || failed || notDurable);
        }
        EXPECT_TRUE(sound) << "exit " << run.exitCode << ", " << run.errText
                           << "file: " << now.substr(0, 16) << ", backup: " << backup.substr(0, 16)
                           << ", strays: " << entries.size();
        return sound;
      });
  std::cout << "[sweep] strace injection, in place with a backup, " << GetParam().what << ": "
            << calls.size() << " calls, " << count.cases << " cases, " << count.lost << " lost\n";
}

// The order that keeps the backup: it is in place under its name and its
// folder synced before the new file takes the file's name, and the name is
// never free in between (the backup is linked or copied, not renamed away).
TEST_P(InPlaceFaultTest, BackupIsDurableBeforeTheNewFileTakesTheName) {
  TempFolder traced;
  Prepare(traced);
  const std::string options = FileSystemOptions(traced);
  test::ProcessResult trace;
  const std::vector<Syscall> calls = TracedCalls(traced, options, InPlaceConverter(), &trace);
  ASSERT_EQ(0, trace.exitCode) << trace.errText;

  const auto position = [&](const std::function<bool(const Syscall&)>& match) {
    return static_cast<std::size_t>(std::find_if(calls.begin(), calls.end(), match) -
                                    calls.begin());
  };
  // strace shows a rename's target last, its flags (if any) after it.
  const auto renamedOnto = [](const std::string& name) {
    return [name](const Syscall& call) {
      return call.name.rfind("rename", 0) == 0 &&
             (call.line.find(", \"" + name + "\")") != std::string::npos ||
              call.line.find(", \"" + name + "\", RENAME") != std::string::npos);
    };
  };
  const std::size_t backupPlaced = position(renamedOnto(Backup));
  const std::size_t folderSynced = position([&](const Syscall& call) {
    return &call - calls.data() > static_cast<std::ptrdiff_t>(backupPlaced) &&
           call.name == "fsync" && call.line.find("<" + traced.path() + ">)") != std::string::npos;
  });
  const std::size_t filePlaced = position(renamedOnto(Source));
  ASSERT_LT(filePlaced, calls.size()) << "the new file was not placed";
  EXPECT_LT(backupPlaced, folderSynced) << "the backup's folder synced after it is placed";
  EXPECT_LT(folderSynced, filePlaced) << "the backup durable before the new file is placed";
  if (!GetParam().hardLinks) {
    // Without hard links the backup is a copy, synced before it is named.
    const std::size_t copied = position([](const Syscall& c) { return c.name == "sendfile"; });
    const std::size_t copySynced = position([&](const Syscall& call) {
      return &call - calls.data() > static_cast<std::ptrdiff_t>(copied) && call.name == "fsync";
    });
    EXPECT_LT(copySynced, backupPlaced) << "the copy synced before it is named";
  }
  for (const Syscall& call : calls) {
    EXPECT_FALSE(call.name.rfind("rename", 0) == 0 &&
                 call.line.find(">, \"" + Source + "\", ") != std::string::npos)
        << "the file renamed away: " << call.line;
  }
}

// A file written after it was read, while its new contents are synced, is
// not replaced: the write would be lost under the new file. It is left as
// the writer made it, and its line says it changed.
TEST(InPlace, FileWrittenAfterItWasReadIsNotReplaced) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  TempFolder folder;
  const Bytes old = BetaFile(Records, Records);
  WriteFile(folder / Source, old);

  const auto run = test::RunChangingBetweenCalls(folder.path(), "", "fsync", 1,
                                                 "printf more >> in.mdt", InPlaceConverter());

  EXPECT_EQ(1, run.exitCode);
  const std::string changed = FailureCauseText(
      FailureCause::Refused(FailedFile::Source, FailedStep::Place, Refusal::SourceChanged),
      nullptr);
  EXPECT_EQ(test::FailureLine(Source, WriteFailedMessage, changed), run.errText);
  EXPECT_EQ(old + "more", ReadFile(folder / Source));
  EXPECT_EQ("<missing>", ReadFile(folder / Backup)) << "a file left alone has no backup";
}

const InPlaceFileSystem InPlaceFileSystems[] = {
    {"unnamed temporary files, hard links", true, true},
    {"named temporary files, hard links", false, true},
    {"unnamed temporary files, no hard links", true, false},
};
INSTANTIATE_TEST_SUITE_P(FileSystem, InPlaceFaultTest, ::testing::ValuesIn(InPlaceFileSystems),
                         [](const ::testing::TestParamInfo<InPlaceFileSystem>& info) {
                           return std::string(info.param.unnamedFiles ? "Unnamed" : "Named") +
                                  (info.param.hardLinks ? "Linked" : "Copied");
                         });

// A batch of three sources converted into the test folder together, as one
// group: the first and the last replace old files, the middle one is new.
struct BatchFile {
  std::string source;
  std::string output;
  bool hadOutput;
};
const BatchFile BatchFiles[] = {
    {"src/a.mdt", "a.mdt", true}, {"src/b.mdt", "b.mdt", false}, {"src/c.mdt", "c.mdt", true}};
constexpr int BatchRecords = 100;

// The command converting the batch, with `more` sources after it.
std::string BatchConverter(const std::string& more = "") {
  std::string command = ShellQuote(KORVANE_CLI_PATH) + " --output-dir .";
  for (const BatchFile& file : BatchFiles) command += " " + file.source;
  return command + more;
}

// The batch's sources in `folder`, and its old outputs as they were.
void PrepareBatch(const TempFolder& folder) {
  ::mkdir((folder / "src").c_str(), 0755);
  for (const BatchFile& file : BatchFiles) {
    WriteFile(folder / file.source, BetaFile(BatchRecords, BatchRecords));
    std::remove((folder / file.output).c_str());
    if (file.hadOutput) WriteFile(folder / file.output, OldDestination);
  }
}

// Parameter: whether the file system offers unnamed temporary files.
class BatchFaultTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  }

  static void Prepare(const TempFolder& folder) { PrepareBatch(folder); }

  // The strace option that keeps the converter from unnamed files when the
  // parameter says so, found by tracing `command` once.
  static std::string FileSystemOption(const TempFolder& folder, const std::string& command) {
    if (GetParam()) return "";
    const std::string option = test::NoUnnamedFilesOption(folder.path(), command);
    Prepare(folder);
    return option;
  }
};

// The order that makes a group durable, read from a traced run of a batch
// with a wrong file after the others: every temporary file is complete and
// has its final mode before the one sync of the file system; that sync
// comes before the first name is put in place; the folder is synced once,
// after the last name is in place and before the first report (the wrong
// file's line, written once its group is committed).
TEST_P(BatchFaultTest, CallsThatMakeTheGroupDurableComeInOrder) {
  TempFolder traced;
  Prepare(traced);
  WriteFile(traced / "src/wrong.mdt", BetaFile(5, 1));
  const std::string command = BatchConverter(" src/wrong.mdt");  // told with the group
  const std::string fileSystem = FileSystemOption(traced, command);
  ASSERT_TRUE(GetParam() || !fileSystem.empty());
  test::ProcessResult trace;
  const std::vector<Syscall> calls = TracedCalls(traced, fileSystem, command, &trace, "src/a.mdt");
  ASSERT_EQ(1, trace.exitCode) << trace.errText;
  EXPECT_EQ(
      "korvane-converter-cli: src/wrong.mdt: ファイルが違います。 "
      "(the record count at its start does not match the file size)\n",
      trace.errText);
  for (const BatchFile& file : BatchFiles) {
    EXPECT_TRUE(ReadFile(traced / file.output) == ExpectedReleaseFile(BatchRecords)) << file.output;
  }
  const std::string log = ReadFile(traced / "trace.log");

  const auto placing = [](const Syscall& call) {
    return (call.name == "linkat" || call.name.rfind("rename", 0) == 0) &&
           call.line.find(".mdt\", ") != std::string::npos;
  };
  const auto folderSync = [&](const Syscall& call) {
    return call.name == "fsync" && call.line.find("<" + traced.path() + ">)") != std::string::npos;
  };
  std::size_t lastWrite = 0, lastFinalMode = 0, firstPlacing = calls.size(), lastPlacing = 0;
  std::vector<std::size_t> groupSyncs, fileSyncs, folderSyncs;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Syscall& call = calls[i];
    if (call.name == "write" && OnTemporaryFile(call)) lastWrite = i;
    if (call.name == "fchmod" && OnTemporaryFile(call)) lastFinalMode = i;
    if (call.name == "syncfs") groupSyncs.push_back(i);
    if (call.name == "fsync" && OnTemporaryFile(call)) fileSyncs.push_back(i);
    if (folderSync(call)) folderSyncs.push_back(i);
    if (placing(call)) {
      firstPlacing = std::min(firstPlacing, i);
      lastPlacing = i;
    }
  }
  ASSERT_EQ(1u, groupSyncs.size()) << "one sync for the group's contents";
  EXPECT_TRUE(fileSyncs.empty()) << "no file synced alone";
  ASSERT_EQ(1u, folderSyncs.size()) << "the folder synced once";
  ASSERT_LT(lastPlacing, calls.size());
  EXPECT_LT(lastWrite, groupSyncs[0]) << "every file complete before the sync";
  EXPECT_LT(lastFinalMode, groupSyncs[0]) << "every final mode set before the sync";
  EXPECT_LT(groupSyncs[0], firstPlacing) << "synced before the first name is placed";
  EXPECT_LT(lastPlacing, folderSyncs[0]) << "folder synced after the last name is placed";

  // The report: the first write to standard error, after the folder's sync.
  const std::size_t folderSyncAt = log.find(calls[folderSyncs[0]].line);
  const std::size_t reportAt = log.find("write(2<");
  ASSERT_NE(std::string::npos, reportAt);
  EXPECT_LT(folderSyncAt, reportAt) << "reported once durable";
}

// A missing --output-dir that the converter creates holds every output, so
// its name must be durable in its parent too: the parent is synced after
// the folder is made, or a power cut could take the folder with the
// outputs that were reported converted.
TEST(CreatedOutputFolder, IsDurableInItsParent) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  TempFolder traced;
  WriteFile(traced / Source, BetaFile(Records, Records));
  const std::string log = traced / "trace.log";
  const test::ProcessResult run = RunInFolder(
      traced.path(), "strace -qqq -y -e trace=mkdir,mkdirat,fsync,fdatasync,syncfs -o " +
                         ShellQuote(log) + " " + ShellQuote(KORVANE_CLI_PATH) +
                         " --output-dir made " + Source);
  ASSERT_EQ(0, run.exitCode) << run.errText;
  ASSERT_EQ(ExpectedReleaseFile(Records), ReadFile(traced / ("made/" + Source)));
  const std::string calls = ReadFile(log);
  const std::size_t made = calls.find("\"made\", 0777) = 0");
  ASSERT_NE(std::string::npos, made) << calls;
  // Only syncs are traced besides the mkdir: one of the parent's descriptor.
  EXPECT_NE(std::string::npos, calls.find("<" + traced.path() + ">)", made))
      << "the parent is not synced after the folder is made:\n"
      << calls;
}

// When that sync fails, nothing may be reported converted into a folder
// that a power cut could take: the batch stops before converting, says why,
// and the folder it made, still empty, is gone again.
TEST(CreatedOutputFolder, WhoseNameCannotBeMadeDurableHoldsNothing) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  TempFolder traced;
  WriteFile(traced / Source, BetaFile(Records, Records));
  const test::ProcessResult run =
      RunInFolder(traced.path(), "strace -qqq -o /dev/null -e inject=fsync:error=EIO:when=1 " +
                                     ShellQuote(KORVANE_CLI_PATH) + " --output-dir made " + Source);
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.errText.find("made")) << run.errText;
  EXPECT_NE(std::string::npos, run.errText.find(std::strerror(EIO))) << run.errText;
  EXPECT_NE(std::string::npos, run.errText.find("nothing was converted")) << run.errText;
  EXPECT_FALSE(std::filesystem::exists(traced / "made"));
}

// Each system call of the batch fails or is interrupted in turn, as in the
// sweep of one file. Whatever happens, each destination is its old file (or
// absent) or the complete new one; a file that failed has its line and its
// old destination, the others their new one; nothing is left behind but,
// after a kill, a marked temporary file.
TEST_P(BatchFaultTest, EveryFailedOrInterruptedCallAffectsOnlyItsFile) {
  const bool unnamedFiles = GetParam();
  const Bytes source = BetaFile(BatchRecords, BatchRecords);
  const Bytes converted = ExpectedReleaseFile(BatchRecords);
  TempFolder traced;
  Prepare(traced);
  const std::string fileSystem = FileSystemOption(traced, BatchConverter());
  ASSERT_TRUE(unnamedFiles || !fileSystem.empty());
  test::ProcessResult trace;
  const std::vector<Syscall> calls =
      TracedCalls(traced, fileSystem, BatchConverter(), &trace, "src/a.mdt");
  ASSERT_EQ(0, trace.exitCode) << trace.errText;
  ASSERT_GT(calls.size(), 40u);

  const SweepCount count = Sweep(
      calls, [&](const Syscall& call) { return !unnamedFiles && call.name == "openat"; }, &Prepare,
      fileSystem, BatchConverter(),
      [&](const TempFolder& folder, const FaultedRun& faulted) {
        const test::ProcessResult& run = faulted.result;
        const bool interrupted = faulted.interrupted;
        const bool killed = faulted.killed;
        const Syscall& call = faulted.call;
        auto entries = Snapshot(folder.path());
        bool sound = true;
        std::string report = run.errText;
        for (const BatchFile& file : BatchFiles) {
          const Bytes old = file.hadOutput ? OldDestination : "<missing>";
          const Bytes now = ReadFile(folder / file.output);
          sound = sound && ReadFile(folder / file.source) == source;
          entries.erase(file.source);
          entries.erase(file.output);
          if (killed) {
            sound = sound && (now == old || now == converted);
            continue;
          }
          // A failure's line names its source (it could not be read) or its
          // output (it could not be written); it is taken out of the report,
          // so that nothing else is left in it.
          std::size_t line = report.find(": " + file.source + ": ");
          if (line == std::string::npos) line = report.find(": ./" + file.output + ": ");
          bool notDurable = false;
          if (line != std::string::npos) {
            line = report.rfind('\n', line) + 1;
            const std::size_t end = report.find('\n', line) + 1;
            notDurable =
                report.substr(line, end - line).find(NotDurableMessage) != std::string::npos;
            report.erase(line, end - line);
          }
          // A file whose folder could not be synced is in place, told apart.
          sound = sound && now == (line == std::string::npos || notDurable ? converted : old);
        }
        entries.erase("src");
        if (killed) {
          sound = sound && KilledLeftOnlyMarkedFiles(entries, interrupted, unnamedFiles, call);
        } else {
          sound = sound && !interrupted && entries.empty() && report.empty() &&
                  run.exitCode == (run.errText.empty() ? 0 : 1);
        }
        EXPECT_TRUE(sound) << "exit " << run.exitCode << ", " << run.errText
                           << "strays: " << entries.size();
        return sound;
      });
  std::cout << "[sweep] strace injection, batch of three, temporary files "
            << (unnamedFiles ? "unnamed" : "named") << ": " << calls.size() << " calls, "
            << count.cases << " cases, " << count.lost << " lost\n";
}

// When the one sync of the group's file system fails, each file is synced
// on its own; a file whose own sync fails then is the only one lost: it has
// its line (naming its output) and its old destination, and no temporary
// file is left; the others are converted.
TEST_P(BatchFaultTest, AFileWhoseOwnSyncFailsAfterTheGroupSyncIsTheOnlyOneLost) {
  const Bytes converted = ExpectedReleaseFile(BatchRecords);
  TempFolder probe;
  Prepare(probe);
  const std::string fileSystem = FileSystemOption(probe, BatchConverter());
  for (std::size_t failing = 0; failing < std::size(BatchFiles); ++failing) {
    const BatchFile& lost = BatchFiles[failing];
    SCOPED_TRACE("the sync of " + lost.output + " fails");
    TempFolder folder;
    Prepare(folder);
    // The files' own syncs come in the order of the batch, before any
    // folder's.
    const auto run = RunInFolder(folder.path(),
                                 "strace -f -qqq -o /dev/null " + fileSystem +
                                     "-e inject=syncfs:error=EIO -e inject=fsync:error=EIO:when=" +
                                     std::to_string(failing + 1) + " " + BatchConverter());
    EXPECT_EQ(1, run.exitCode) << run.errText;
    EXPECT_EQ(1, std::count(run.errText.begin(), run.errText.end(), '\n')) << run.errText;
    EXPECT_NE(std::string::npos, run.errText.find(": ./" + lost.output + ": ")) << run.errText;
    auto entries = Snapshot(folder.path());
    for (const BatchFile& file : BatchFiles) {
      const Bytes old = file.hadOutput ? OldDestination : "<missing>";
      EXPECT_EQ(&file == &lost ? old : converted, ReadFile(folder / file.output)) << file.output;
      entries.erase(file.source);
      entries.erase(file.output);
    }
    entries.erase("src");
    EXPECT_TRUE(entries.empty()) << "strays: " << entries.size();
  }
}

// The sync of the folder that receives the new names, failed by strace
// once the names are in place: the new files are there, but their names
// may not survive a power cut. A write-back error gives each file in that
// folder its line, with a message of its own and the cause, and exit status
// 1; a sync the file system does not offer (EINVAL or EOPNOTSUPP, as some
// FUSE file systems give) is no failure.
TEST(FailedFolderSync, IsToldForEachFileItsFolderHolds) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* what;
    bool batch;
    const char* fault;
    int error;
    bool told;
  };
  const Case cases[] = {
      {"one file, write-back error", false, "EIO", EIO, true},
      {"one file, disk full", false, "ENOSPC", ENOSPC, true},
      {"one file, sync not offered", false, "EINVAL", EINVAL, false},
      {"batch, write-back error", true, "EIO", EIO, true},
      {"batch, sync not offered", true, "EOPNOTSUPP", EOPNOTSUPP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto prepare = [&] {
      if (c.batch) return PrepareBatch(folder);
      WriteFile(folder / Source, BetaFile(Records, Records));
      WriteFile(folder / Destination, OldDestination);
    };
    const std::string command = c.batch ? BatchConverter() : Converter();
    prepare();
    test::ProcessResult trace;
    const std::vector<Syscall> calls =
        TracedCalls(folder, "", command, &trace, c.batch ? BatchFiles[0].source : Source);
    ASSERT_EQ(0, trace.exitCode) << trace.errText;
    const auto folderSync = std::find_if(calls.rbegin(), calls.rend(), [&](const Syscall& call) {
      return call.name == "fsync" &&
             call.line.find("<" + folder.path() + ">)") != std::string::npos;
    });
    ASSERT_NE(calls.rend(), folderSync) << "the folder was not synced";
    prepare();

    const auto run =
        RunWithFault(folder, "", *folderSync, std::string("error=") + c.fault, command);

    std::vector<std::string> outputs;
    if (c.batch) {
      for (const BatchFile& file : BatchFiles) outputs.push_back(file.output);
    } else {
      outputs.push_back(Destination);
    }
    std::string lines;
    for (const std::string& output : outputs) {
      const std::string named = c.batch ? "./" + output : output;
      if (c.told) lines += test::FailureLine(named, NotDurableMessage, c.error);
      EXPECT_TRUE(ReadFile(folder / output) ==
                  ExpectedReleaseFile(c.batch ? BatchRecords : Records))
          << output << " is not the new file";
    }
    EXPECT_EQ(c.told ? 1 : 0, run.exitCode);
    EXPECT_EQ(lines, run.errText);
  }
}

// A folder the user may write but not list cannot be synced by itself: its
// whole file system is synced instead. That sync's error may be another
// program's, so the new file's own sync decides before the file is blamed.
// Needs root, to run the converter as another user (root lists any folder).
TEST(FailedFolderSync, OfAFolderThatCannotBeListedBlamesOnlyTheFilesOwnSync) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to convert as another user";
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  WriteFile(folder / Source, BetaFile(Records, Records));
  ::chmod((folder / Source).c_str(), 0644);
  const std::string outputs = folder / "out";
  ASSERT_EQ(0, ::mkdir(outputs.c_str(), 0333));
  ASSERT_EQ(0, ::chown(outputs.c_str(), 65534, 65534));
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                              ShellQuote(KORVANE_CLI_PATH) + " in.mdt out/out.mdt";
  const std::string failedFileSystemSync = "-e inject=syncfs:error=EIO ";
  test::ProcessResult trace;
  const std::vector<Syscall> calls = TracedCalls(folder, failedFileSystemSync, command, &trace);
  ASSERT_EQ(0, trace.exitCode) << trace.errText;
  ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Syscall& call) {
    return call.name == "syncfs";
  })) << "the folder was synced by itself";
  // The file's own sync, after its file system's.
  const auto ownSync = std::find_if(calls.rbegin(), calls.rend(),
                                    [](const Syscall& call) { return call.name == "fsync"; });
  ASSERT_NE(calls.rend(), ownSync);
  ::unlink((outputs + "/out.mdt").c_str());

  const auto run = RunWithFault(folder, failedFileSystemSync, *ownSync, "error=EIO", command);

  EXPECT_EQ(test::FailureLine("out/out.mdt", NotDurableMessage, EIO), run.errText);
  EXPECT_EQ(1, run.exitCode);
  EXPECT_TRUE(ReadFile(outputs + "/out.mdt") == ExpectedReleaseFile(Records));
}

// A batch of several groups: a limit of 40 open files leaves room for two
// waiting files a group, so that the sources below make three groups, each
// synced on a thread of its own while the next is converted (the last one
// where it is committed). The wrong file, first of the second group, is
// reported once the first group is durable.
const char* const GroupedSources[] = {"a", "b", "wrong", "c", "d"};

std::string GroupedBatch() {
  std::string command =
      "sh -c 'ulimit -n 40 && exec " + ShellQuote(KORVANE_CLI_PATH) + " --output-dir out";
  for (const char* name : GroupedSources) command += std::string(" src/") + name + ".mdt";
  return command + "'";
}

void PrepareGroupedBatch(const TempFolder& folder) {
  std::filesystem::remove_all(folder / "out");
  ::mkdir((folder / "out").c_str(), 0755);
  ::mkdir((folder / "src").c_str(), 0755);
  for (const char* name : GroupedSources) {
    const bool wrong = std::string(name) == "wrong";
    WriteFile(folder / (std::string("src/") + name + ".mdt"),
              wrong ? BetaFile(5, 1) : BetaFile(BatchRecords, BatchRecords));
  }
  WriteFile(folder / "out/a.mdt", OldDestination);  // one replaced, the others new
}

// One call of a trace of every thread (strace -f): where it starts and where
// it ends in the log, which differ when another thread's call came between.
struct ThreadedCall {
  std::string name;
  std::string line;  // the line it starts on
  std::size_t start;
  std::size_t end;
};

std::vector<ThreadedCall> ThreadedCalls(const std::string& log) {
  std::vector<ThreadedCall> calls;
  std::map<std::string, std::size_t> unfinished;  // by thread and call name
  std::istringstream lines(log);
  std::size_t index = 0;
  for (std::string line; std::getline(lines, line); ++index) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    std::string rest = line.substr(line.find_first_not_of(' ', space));
    if (rest.rfind("<... ", 0) == 0) {
      const std::string name = rest.substr(5, rest.find(' ', 5) - 5);
      const auto started = unfinished.find(thread + name);
      if (started != unfinished.end()) calls[started->second].end = index;
      continue;
    }
    const std::size_t open = rest.find('(');
    if (open == std::string::npos || rest.rfind("+++", 0) == 0 || rest.rfind("---", 0) == 0) {
      continue;
    }
    const std::string name = rest.substr(0, open);
    if (rest.find("<unfinished ...>") != std::string::npos)
      unfinished[thread + name] = calls.size();
    calls.push_back({name, rest, index, index});
  }
  return calls;
}

// The order that makes each group durable, read from a trace of every
// thread: each file is put in place only after a sync that began after its
// last write and ended before; a name is in place before the sync of its
// folder; the wrong file is reported once the group before it is durable.
TEST(GroupedBatch, GroupsSyncedWhileTheNextIsConvertedComeInOrder) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  TempFolder traced;
  PrepareGroupedBatch(traced);
  const auto run =
      RunInFolder(traced.path(), "strace -f -qqq -y -o " + ShellQuote(traced / "trace.log") + " " +
                                     GroupedBatch());
  ASSERT_EQ(1, run.exitCode) << run.errText;
  EXPECT_NE(std::string::npos, run.errText.find("src/wrong.mdt: ")) << run.errText;
  const std::vector<ThreadedCall> calls = ThreadedCalls(ReadFile(traced / "trace.log"));

  const auto isSync = [](const ThreadedCall& call) {
    return call.name == "syncfs" ||
           (call.name == "fsync" && (call.line.find("(deleted)") != std::string::npos ||
                                     call.line.find(".korvane-tmp-") != std::string::npos));
  };
  const std::string folder = "<" + traced.path() + "/out>)";
  std::size_t lastPlacing = 0;
  for (const char* name : GroupedSources) {
    if (std::string(name) == "wrong") continue;
    SCOPED_TRACE(name);
    const std::string output = std::string("\"") + name + ".mdt\"";  // not a hidden name
    // The file written for this output: the one written last before the
    // next source is opened.
    std::size_t lastWrite = 0, placing = 0, folderSync = 0;
    bool opened = false;
    for (const ThreadedCall& call : calls) {
      if (call.name == "openat" &&
          call.line.find("src/" + std::string(name) + ".mdt") != std::string::npos) {
        opened = true;
      } else if (opened && call.name == "openat" && call.line.find("src/") != std::string::npos) {
        opened = false;
      }
      if (opened && call.name == "write" &&
          (call.line.find("(deleted)") != std::string::npos ||
           call.line.find(".korvane-tmp-") != std::string::npos)) {
        lastWrite = call.end;
      }
      if ((call.name == "linkat" || call.name.rfind("rename", 0) == 0) &&
          call.line.find(output) != std::string::npos) {
        placing = call.start;
      }
      if (placing > 0 && folderSync == 0 && call.name == "fsync" &&
          call.line.find(folder) != std::string::npos) {
        folderSync = call.start;
      }
    }
    ASSERT_GT(lastWrite, 0u);
    ASSERT_GT(placing, lastWrite);
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const ThreadedCall& call) {
      return isSync(call) && call.start > lastWrite && call.end < placing;
    })) << "no sync between the last write and the placing";
    EXPECT_GT(folderSync, placing) << "folder synced after the name is in place";
    if (std::string(name) == "b") lastPlacing = folderSync;
  }
  // The report: the first write to standard error, after the first group's
  // folder sync.
  const auto report = std::find_if(calls.begin(), calls.end(), [](const ThreadedCall& call) {
    return call.name == "write" && call.line.rfind("write(2<", 0) == 0;
  });
  ASSERT_NE(calls.end(), report);
  EXPECT_GT(report->start, lastPlacing) << "reported once the group before it is durable";
}

// An interruption (SIGTERM: a shell starts a command in the background with
// SIGINT ignored) while a group is synced on its own thread and the next one
// is converted removes the temporary files of both: strace stops the
// converter at the first group's sync, the test interrupts it there.
TEST(GroupedBatch, InterruptionWhileAGroupIsSyncedRemovesEveryTemporaryFile) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  TempFolder folder;
  PrepareGroupedBatch(folder);
  const auto run = test::RunChangingBetweenCalls(folder.path(), "-f", "syncfs", 1,
                                                 "pkill -TERM -P $tracer", GroupedBatch());
  EXPECT_EQ(128 + 15, run.exitCode) << run.errText;
  EXPECT_TRUE(ReadFile(folder / "out/a.mdt") == OldDestination) << "the first group was in place";
  auto entries = Snapshot(folder / "out");
  entries.erase("a.mdt");
  for (const auto& entry : entries) ADD_FAILURE() << "left behind: " << entry.first;
}

INSTANTIATE_TEST_SUITE_P(FileSystem, BatchFaultTest, ::testing::Bool());

}  // namespace
}  // namespace korvane
