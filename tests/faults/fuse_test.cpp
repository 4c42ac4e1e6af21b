// Conversions onto file systems served through FUSE: a bindfs mount, which
// has no unnamed files, so that every temporary file has a name that a
// signal could leave behind; and exFAT and NTFS images, mounted as Linux
// mounts removable media, which lack no-replace renames or hard links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ostream>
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

// A file system of removable media, made on an image and mounted through
// FUSE by the program that Debian mounts it with.
struct MediaFileSystem {
  const char* what;
  const char* make;   // makes the file system on the image named after it
  const char* mount;  // mounts the device named after it at the folder named last
};

void PrintTo(const MediaFileSystem& media, std::ostream* out) { *out << media.what; }

class MediaFileSystemTest : public ::testing::TestWithParam<MediaFileSystem> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) GTEST_SKIP() << "no loop devices here";
    if (const std::string why = NoFuse(); !why.empty()) GTEST_SKIP() << why;
  }
};

// On exFAT through exfat-fuse neither a no-replace rename nor a hard link
// can be made; NTFS through ntfs-3g has links but no no-replace rename. A
// new output, a replaced one, a batch's and a file converted in place with
// a backup (a copy on exFAT, a link on NTFS) are put in place on both, and a
// file that appears under a new output's name meanwhile (made while strace
// holds the converter after its file's sync) is not replaced.
TEST_P(MediaFileSystemTest, PlacesNewReplacedAndBatchOutputs) {
  const MediaFileSystem& media = GetParam();
  TempFolder folder;
  for (const char* made : {"mounted", "src"}) {
    ASSERT_EQ(0, ::mkdir((folder / made).c_str(), 0777));
  }
  for (const char* name : {"a", "b", "c"}) {
    WriteFile(folder / ("src/" + std::string(name) + ".mdt"), BetaFile(Records, Records));
  }
  const test::ScopedMount mount(
      folder.path(),
      "truncate -s 64M image && " + std::string(media.make) +
          " image >/dev/null && device=$(losetup -f --show image) && echo \"$device\" >device && "
          "{ " +
          media.mount + " \"$device\" mounted || { losetup -d \"$device\"; false; }; }",
      "umount mounted; losetup -d \"$(cat device)\"");
  ASSERT_EQ(0, mount.mounting().exitCode)
      << media.what << " could not be mounted: " << mount.mounting().errText;
  ASSERT_EQ(0, ::mkdir((folder / "mounted/batch").c_str(), 0777));
  WriteFile(folder / "mounted/old.mdt", "old");
  WriteFile(folder / "mounted/batch/b.mdt", "old");
  WriteFile(folder / "mounted/in-place.mdt", BetaFile(Records, Records));
  const Bytes converted = ExpectedReleaseFile(Records);
  struct Case {
    const char* what;
    std::string command;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"new", Cli() + " src/a.mdt mounted/new.mdt", {"new.mdt"}},
      {"replaced", Cli() + " src/a.mdt mounted/old.mdt", {"old.mdt"}},
      {"batch, one new and one replaced",
       Cli() + " --output-dir mounted/batch src/a.mdt src/b.mdt",
       {"batch/a.mdt", "batch/b.mdt"}},
      {"batch into a new folder",
       Cli() + " --output-dir mounted/made src/a.mdt src/c.mdt",
       {"made/a.mdt", "made/c.mdt"}},
      {"in place with a backup", Cli() + " --in-place -b mounted/in-place.mdt", {"in-place.mdt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = RunInFolder(folder.path(), c.command);
    EXPECT_EQ(0, run.exitCode) << run.errText;
    for (const std::string& output : c.outputs) {
      EXPECT_TRUE(ReadFile(folder / ("mounted/" + output)) == converted) << output;
    }
  }
  EXPECT_TRUE(ReadFile(folder / "mounted/in-place.mdt~") == BetaFile(Records, Records))
      << "the backup is not the old file";

  const auto late = test::RunChangingBetweenCalls(folder.path(), "", "fsync", 1,
                                                  "echo newcomer > mounted/late.mdt",
                                                  Cli() + " src/a.mdt mounted/late.mdt");
  EXPECT_EQ(1, late.exitCode);
  EXPECT_EQ(test::FailureLine("mounted/late.mdt", test::WriteFailedMessage,
                              "a file of the same name was made during the conversion"),
            late.errText);
  EXPECT_EQ("newcomer\n", ReadFile(folder / "mounted/late.mdt"));
  for (const auto& entry : Snapshot(folder / "mounted")) {
    EXPECT_EQ(std::string::npos, entry.first.find(".korvane-tmp-"))
        << "left behind: " << entry.first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ThroughFuse, MediaFileSystemTest,
    ::testing::Values(MediaFileSystem{"exFAT", "mkfs.exfat", "mount.exfat-fuse"},
                      MediaFileSystem{"NTFS", "mkntfs -F -q -f", "ntfs-3g"}),
    [](const ::testing::TestParamInfo<MediaFileSystem>& info) { return info.param.what; });

}  // namespace
}  // namespace korvane
