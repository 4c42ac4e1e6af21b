// Conversions under hostile conditions made with real kernel mechanisms: a
// full file system, permission denials for an ordinary user, special files,
// and a source that changes while it is copied.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::DataReadFailedLine;
using test::ExpectedReleaseFile;
using test::ReadFailedLine;
using test::ReadFile;
using test::RunInFolder;
using test::ShellQuote;
using test::Snapshot;
using test::TempFolder;
using test::WriteFailedLine;
using test::WriteFile;

std::string Cli() { return ShellQuote(KORVANE_CLI_PATH); }

// A file system of `size` bytes (a tmpfs in a private mount namespace) at
// small/ holding `old` as out.mdt, if given; the source converts into it.
// After the run, small/ is copied to after/ for the test to inspect.
TEST(FullFileSystem, ConversionThatDoesNotFitLeavesTheOldDestination) {
  if (::geteuid() != 0 || !test::CommandWorks("unshare -m true")) {
    GTEST_SKIP() << "mounting a small tmpfs needs root and unshare";
  }
  struct Case {
    const char* size;
    Bytes old;
    int exitCode;
  };
  const Bytes large(12 * 1024, 'o');
  const Case cases[] = {
      {"16k", "", 1},     // the new file alone does not fit
      {"16k", "old", 1},  // nor beside a small old file
      {"40k", large, 1},  // fits only once the old file is gone: kept whole
      {"64k", large, 0},  // room for both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " with an old file of " + std::to_string(c.old.size()));
    TempFolder folder;
    WriteFile(folder / "in.mdt", BetaFile(10, 10));
    WriteFile(folder / "old", c.old);
    ASSERT_EQ(0, ::mkdir((folder / "small").c_str(), 0777));
    ASSERT_EQ(0, ::mkdir((folder / "after").c_str(), 0777));
    const std::string keepOld = c.old.empty() ? "" : "cp old small/out.mdt && ";
    const auto run = RunInFolder(folder.path(),
                                 "unshare -m sh -c 'mount -t tmpfs -o size=" + std::string(c.size) +
                                     " none small && " + keepOld + Cli() +
                                     " in.mdt small/out.mdt; status=$?; cp -a small/. after/; "
                                     "exit $status'");
    EXPECT_EQ(c.exitCode, run.exitCode) << run.errText;
    const auto after = Snapshot(folder / "after");
    if (c.exitCode == 0) {
      EXPECT_EQ(1u, after.size());
      EXPECT_EQ(ExpectedReleaseFile(10), ReadFile(folder / "after/out.mdt"));
    } else {
      EXPECT_EQ(WriteFailedLine, run.errText);
      EXPECT_EQ(c.old.empty() ? 0u : 1u, after.size()) << "a stray file was left";
      if (!c.old.empty()) {
        EXPECT_EQ(c.old, ReadFile(folder / "after/out.mdt"));
      }
    }
  }
}

// Root ignores file permissions, so the denials are tried as "nobody".
TEST(PermissionDenied, OrdinaryUserGetsTheOutcomeAndNothingChanges) {
  if (::geteuid() != 0 || !test::CommandWorks("setpriv --version")) {
    GTEST_SKIP() << "running as another user needs root and setpriv";
  }
  TempFolder folder;
  // Everything the user must reach is in this folder, the converter included.
  ASSERT_EQ(0, ::chmod(folder.path().c_str(), 0777));
  std::filesystem::copy_file(KORVANE_CLI_PATH, folder / "converter");
  ASSERT_EQ(0, ::chmod((folder / "converter").c_str(), 0755));
  WriteFile(folder / "in.mdt", BetaFile(2, 2));
  ASSERT_EQ(0, ::chmod((folder / "in.mdt").c_str(), 0644));
  WriteFile(folder / "secret.mdt", BetaFile(2, 2));
  ASSERT_EQ(0, ::chmod((folder / "secret.mdt").c_str(), 0600));
  ASSERT_EQ(0, ::mkdir((folder / "locked").c_str(), 0555));
  WriteFile(folder / "roots.mdt", "belongs to root");
  ASSERT_EQ(0, ::chmod((folder / "roots.mdt").c_str(), 0644));
  WriteFile(folder / "readonly.mdt", "write-protected by its owner");
  ASSERT_EQ(0, ::chown((folder / "readonly.mdt").c_str(), 65534, 65534));
  ASSERT_EQ(0, ::chmod((folder / "readonly.mdt").c_str(), 0444));

  struct Case {
    const char* what;
    const char* arguments;
    std::string errText;
  };
  const Case cases[] = {
      {"folder without write permission", "in.mdt locked/out.mdt", WriteFailedLine},
      {"source without read permission", "secret.mdt out.mdt",
       "secret.mdt: ファイルが読み込みできません。\n"},
      {"another user's file in a writable folder", "in.mdt roots.mdt", WriteFailedLine},
      {"own file made read-only", "in.mdt readonly.mdt", WriteFailedLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Snapshot(folder.path());
    const auto run = RunInFolder(folder.path(),
                                 "setpriv --reuid=65534 --regid=65534 --clear-groups ./converter " +
                                     std::string(c.arguments));
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(c.errText, run.errText);
    EXPECT_EQ(before, Snapshot(folder.path()));
  }
}

// Sockets and device nodes are neither a data file to read nor a place to
// write one; the node is made in the test's folder, never taken from /dev.
TEST(SpecialFiles, SocketsAndDevicesAreRefusedAndLeftAlone) {
  TempFolder folder;
  WriteFile(folder / "in.mdt", BetaFile(1, 1));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder / "socket.mdt";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
  const bool haveDevice =
      ::mknod((folder / "device.mdt").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  const auto before = Snapshot(folder.path());
  const auto fromSocket = RunInFolder(folder.path(), Cli() + " socket.mdt out.mdt");
  const auto toSocket = RunInFolder(folder.path(), Cli() + " in.mdt socket.mdt");
  EXPECT_EQ("socket.mdt: ファイルが読み込みできません。\n", fromSocket.errText);
  EXPECT_EQ(WriteFailedLine, toSocket.errText);
  if (haveDevice) {
    const auto fromDevice = RunInFolder(folder.path(), Cli() + " device.mdt out.mdt");
    const auto toDevice = RunInFolder(folder.path(), Cli() + " in.mdt device.mdt");
    EXPECT_EQ("device.mdt: ファイルが読み込みできません。\n", fromDevice.errText);
    EXPECT_EQ(WriteFailedLine, toDevice.errText);
  }
  EXPECT_EQ(before, Snapshot(folder.path()));
  ::close(sock);
  if (!haveDevice) GTEST_SKIP() << "device node not tried: mknod needs root";
}

// strace holds the conversion for 2.5 s at its second read of the source
// while the test changes the source; the outcome must fit what was read.
TEST(SourceChangesWhileCopied, OutcomeFitsWhatWasRead) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  constexpr int Records = 200;  // more than one stream buffer
  struct Case {
    const char* what;
    std::string change;  // shell command run while the conversion waits
    std::string errText;
    Bytes expected;  // the destination afterwards
  };
  const Bytes old = "old release file";
  const Case cases[] = {
      {"truncated", "truncate -s 1000 in.mdt", DataReadFailedLine, old},
      {"grown", "head -c 30920 /dev/zero >> in.mdt", "", ExpectedReleaseFile(Records)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder / "in.mdt", BetaFile(Records, Records));
    WriteFile(folder / "out.mdt", old);
    const std::string source = folder / "in.mdt";
    const auto run = RunInFolder(
        folder.path(), "strace -qqq -o /dev/null -P " + ShellQuote(source) +
                           " -e trace=read -e inject=read:delay_enter=2500000:when=2 " + Cli() +
                           " in.mdt out.mdt & sleep 1; " + c.change + "; wait $!");
    EXPECT_EQ(c.errText.empty() ? 0 : 1, run.exitCode);
    EXPECT_EQ(c.errText, run.errText);
    EXPECT_EQ(c.expected, ReadFile(folder / "out.mdt"));
    EXPECT_EQ(2u, Snapshot(folder.path()).size()) << "a stray file was left";
  }
}

// strace holds the conversion for 2.5 s just after it has opened the source,
// while the test puts another file under the source's name. The length is
// taken from the file that was opened, so the outcome and the output are
// those of the file first opened; a second open by name would measure one
// file and copy the other (here: a file refused as a wrong file, copied short).
TEST(SourceSwappedAfterItsOpen, LengthAndRecordsComeFromTheSameFile) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  TempFolder folder;
  const Bytes opened = BetaFile(1, 0) + Bytes(3092, 'A');
  WriteFile(folder / "in.mdt", opened);
  WriteFile(folder / "swapped.mdt", BetaFile(1, 2));  // one record too many
  const std::string source = folder / "in.mdt";
  const auto run = RunInFolder(
      folder.path(), "strace -qqq -o /dev/null -P " + ShellQuote(source) +
                         " -e trace=openat -e inject=openat:delay_exit=2500000:when=1 " + Cli() +
                         " " + ShellQuote(source) +
                         " out.mdt & sleep 1; mv swapped.mdt in.mdt; "
                         "wait $!");
  EXPECT_EQ(0, run.exitCode) << run.errText;
  EXPECT_EQ(test::ExpectedReleaseHeader(1) + Bytes(3092, 'A'), ReadFile(folder / "out.mdt"));
}

// A destination that did not exist when the conversion started but does when
// the finished file is put in place is not replaced: strace holds the
// conversion for 2.5 s at the sync of the finished file while the test
// creates it. Both with an unnamed temporary file and with a named one.
TEST(DestinationAppearingMeanwhile, IsNotReplaced) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    TempFolder folder;
    WriteFile(folder / "in.mdt", BetaFile(2, 2));
    const std::string converter = Cli() + " in.mdt out.mdt";
    const std::string named =
        unnamed ? "" : test::NoUnnamedFilesOption(folder.path(), converter + "; rm out.mdt");
    const auto run =
        RunInFolder(folder.path(), "strace -qqq -o /dev/null " + named +
                                       "-e inject=fsync:delay_enter=2500000:when=1 " + converter +
                                       " & sleep 1; echo newcomer > out.mdt; wait $!");
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(WriteFailedLine, run.errText);
    EXPECT_EQ("newcomer\n", ReadFile(folder / "out.mdt"));
    EXPECT_EQ(2u, Snapshot(folder.path()).size()) << "a stray file was left";
  }
}

}  // namespace
}  // namespace korvane
