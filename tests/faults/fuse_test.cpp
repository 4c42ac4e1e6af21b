// Conversions onto file systems served through FUSE: a bindfs mount, which
// has no unnamed files, so that every temporary file has a name that a
// signal could leave behind; and exFAT and NTFS images, mounted as Linux
// mounts removable media, which lack no-replace renames or hard links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::RunInFolder;
using test::ShellQuote;
using test::Snapshot;
using test::TempFolder;
using test::WriteFile;

std::string Cli() { return ShellQuote(KORVANE_CLI_PATH); }

// Why no FUSE file system can be mounted here, or "" when one can.
std::string NoFuse() {
  return ::access("/dev/fuse", R_OK | W_OK) == 0 ? "" : "no /dev/fuse to mount FUSE file systems";
}

// Records in a source: more than one stream buffer, so that the temporary
// file is written to before the conversion ends.
constexpr int Records = 200;

// A signal delivered to the converter at its first write to the temporary
// file, and what it must do.
struct SignalCase {
  std::string signal;      // as strace takes it: a name, or a number
  int number;              // the exit status of a converter it ends is 128 + this
  bool ends;               // else the conversion goes on to its end
  std::string shellFirst;  // run by the shell that starts the converter
};

// Every signal whose default action ends the process and that the converter
// cleans up after, the real-time ones the C library leaves to programs
// included; and signals that must not end it.
std::vector<SignalCase> SignalCases() {
  std::vector<SignalCase> cases = {
      {"HUP", SIGHUP, true, ""},
      {"INT", SIGINT, true, ""},
      {"QUIT", SIGQUIT, true, ""},
      {"USR1", SIGUSR1, true, ""},
      {"USR2", SIGUSR2, true, ""},
      {"ALRM", SIGALRM, true, ""},
      {"TERM", SIGTERM, true, ""},
      {"STKFLT", SIGSTKFLT, true, ""},
      {"XCPU", SIGXCPU, true, ""},
      {"VTALRM", SIGVTALRM, true, ""},
      {"PROF", SIGPROF, true, ""},
      {"IO", SIGIO, true, ""},
      {"PWR", SIGPWR, true, ""},
      // Ignored by the converter, so that a failed write is reported instead.
      {"PIPE", SIGPIPE, false, ""},
      {"XFSZ", SIGXFSZ, false, ""},
      // Their default action is not to end the process.
      {"WINCH", SIGWINCH, false, ""},
      {"CHLD", SIGCHLD, false, ""},
      {"URG", SIGURG, false, ""},
      {"CONT", SIGCONT, false, ""},
      // Ignored by whoever started the converter: ignored by it too.
      {"ALRM", SIGALRM, false, "trap '' ALRM; "},
      {"TERM", SIGTERM, false, "trap '' TERM; "},
  };
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    cases.push_back({std::to_string(number), number, true, ""});
  }
  return cases;
}

// A converter ended by a signal at any point of its conversion leaves the
// destination as it was and no temporary file: strace delivers each signal
// at the first write to the (named) temporary file on a bindfs mount. The
// mount removes a file at once when it is unlinked while still open (as the
// temporary file is when the signal comes) instead of hiding it until it is
// closed, so that what the converter left is seen as soon as it has ended.
// No core dump (SIGQUIT and SIGXCPU would leave one in the folder).
TEST(TerminatingSignal, LeavesNoTemporaryFileOnAFuseMount) {
  if (const std::string why = NoFuse(); !why.empty()) GTEST_SKIP() << why;
  TempFolder folder;
  for (const char* made : {"stored", "mounted"}) {
    ASSERT_EQ(0, ::mkdir((folder / made).c_str(), 0777));
  }
  WriteFile(folder / "in.mdt", BetaFile(Records, Records));
  const test::ScopedMount mount(folder.path(), "bindfs -o hard_remove stored mounted",
                                "fusermount3 -u mounted");
  ASSERT_EQ(0, mount.mounting().exitCode) << "bindfs could not mount: " << mount.mounting().errText;

  for (const SignalCase& c : SignalCases()) {
    SCOPED_TRACE(c.shellFirst + "SIG" + c.signal);
    WriteFile(folder / "stored/out.mdt", "old");
    const auto run = RunInFolder(folder.path(), "ulimit -c 0; " + c.shellFirst +
                                                    "strace -qqq -o /dev/null -e trace=write "
                                                    "-e inject=write:signal=" +
                                                    c.signal + ":when=1 " + Cli() +
                                                    " --no-progress in.mdt mounted/out.mdt");
    EXPECT_EQ(c.ends ? 128 + c.number : 0, run.exitCode) << run.errText;
    EXPECT_EQ(c.ends ? Bytes("old") : ExpectedReleaseFile(Records),
              ReadFile(folder / "stored/out.mdt"));
    auto strays = Snapshot(folder / "stored");
    strays.erase("out.mdt");
    for (const auto& entry : strays) {
      ADD_FAILURE() << "left behind: " << entry.first;
      std::remove((folder / "stored/" + entry.first).c_str());  // not to be seen again
    }
  }
}

}  // namespace
}  // namespace korvane
