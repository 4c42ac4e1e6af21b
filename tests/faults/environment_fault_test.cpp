// Conversions under hostile conditions made with real kernel mechanisms: a
// full file system, permission denials for an ordinary user, special files,
// and a source that changes while it is copied.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::ExpectedReleaseFile;
using test::FailureLine;
using test::ReadFailedMessage;
using test::ReadFile;
using test::RunInFolder;
using test::ShellQuote;
using test::Snapshot;
using test::TempFolder;
using test::WriteFailedMessage;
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
      EXPECT_EQ(FailureLine("small/out.mdt", WriteFailedMessage, ENOSPC), run.errText);
      EXPECT_EQ(c.old.empty() ? 0u : 1u, after.size()) << "a stray file was left";
      if (!c.old.empty()) {
        EXPECT_EQ(c.old, ReadFile(folder / "after/out.mdt"));
      }
    }
  }
}

// `command` with its standard error going through a pipe, to which no
// file-size limit applies, and its exit status kept.
std::string WithErrorsThroughAPipe(const std::string& command) {
  return "status=$( { { " + command +
         " 2>&1 >/dev/null 3>&-; echo $? >&3; } | cat >&2 3>&-; } 3>&1 ); exit $status";
}

// A file-size limit (ulimit -f) that the new file would pass, inside the
// header and either side of the end of the header and of every record: the
// converter is not killed by SIGXFSZ but reports a failed write, and leaves
// the old destination and nothing else. Tried with an unnamed temporary file,
// a hidden named one, and (strace failing the reservation as on a file
// system that cannot reserve) with the writes meeting the limit.
TEST(FileSizeLimit, ConversionThatPassesItIsReportedAndLeavesTheOldDestination) {
  if (!test::CommandWorks("prlimit --version")) GTEST_SKIP() << "prlimit is not installed";
  TempFolder folder;
  WriteFile(folder / "in.mdt", BetaFile(3, 3));
  const std::string convert = Cli() + " in.mdt out.mdt";
  std::vector<std::pair<std::string, std::string>> fileSystems = {{"unnamed temporary file", ""}};
  if (test::CommandWorks("strace -V")) {
    const std::string named = test::NoUnnamedFilesOption(folder.path(), convert);
    ASSERT_FALSE(named.empty());
    fileSystems.push_back({"hidden temporary file", "strace -qqq -o /dev/null " + named});
    fileSystems.push_back(
        {"no reservation", "strace -qqq -o /dev/null -e inject=fallocate:error=EOPNOTSUPP "});
  }
  WriteFile(folder / "out.mdt", "previous release file");
  const auto before = Snapshot(folder.path());
  const std::size_t fullSize = ExpectedReleaseFile(3).size();
  std::vector<std::size_t> limits = {0, 1};
  for (std::size_t boundary = 512; boundary <= fullSize; boundary += 3092) {
    limits.insert(limits.end(), {boundary - 1, boundary, boundary + 1});
  }
  for (const auto& [what, tracer] : fileSystems) {
    for (const std::size_t limit : limits) {
      if (limit >= fullSize) continue;  // room enough for the whole file
      SCOPED_TRACE(what + ", limit " + std::to_string(limit));
      const std::string fsize = std::to_string(limit);
      const auto run =
          RunInFolder(folder.path(), WithErrorsThroughAPipe("prlimit --fsize=" + fsize + ":" +
                                                            fsize + " " + tracer + convert));
      EXPECT_EQ(1, run.exitCode);
      // Met by the reservation, or by a write where there is none.
      const std::string cause = tracer.find("fallocate") == std::string::npos
                                    ? "it would pass the file size limit of ulimit -f"
                                    : std::strerror(EFBIG);
      EXPECT_EQ(FailureLine("out.mdt", WriteFailedMessage, cause), run.errText);
      EXPECT_EQ(before, Snapshot(folder.path()));
    }
  }
  // Where the file system can reserve, the limit shows at the reservation,
  // before anything is written.
  if (fileSystems.size() > 1) {
    const std::string trace = folder.path() + ".trace";
    const std::string fsize = std::to_string(fullSize - 1);
    const auto run =
        RunInFolder(folder.path(), WithErrorsThroughAPipe("prlimit --fsize=" + fsize + ":" + fsize +
                                                          " strace -qqq -y -e trace=write -o " +
                                                          ShellQuote(trace) + " " + convert));
    EXPECT_EQ(FailureLine("out.mdt", WriteFailedMessage,
                          "it would pass the file size limit of ulimit -f"),
              run.errText);
    const Bytes writes = ReadFile(trace);
    std::remove(trace.c_str());
    EXPECT_EQ(std::string::npos, writes.find("(deleted)")) << writes;
    EXPECT_EQ(std::string::npos, writes.find(".korvane-tmp-")) << writes;
  }
  const std::string fsize = std::to_string(fullSize);
  const auto run =
      RunInFolder(folder.path(), "prlimit --fsize=" + fsize + ":" + fsize + " " + convert);
  EXPECT_EQ(0, run.exitCode) << run.errText;
  EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(folder / "out.mdt"));
}

// Makes `folder` one the user "nobody" can use: writable by all, holding a
// copy of the converter (`./converter`) and `in.mdt`, a readable beta file of
// two records. Everything that user must reach is in it.
void OpenToNobody(const TempFolder& folder) {
  ASSERT_EQ(0, ::chmod(folder.path().c_str(), 0777));
  std::filesystem::copy_file(KORVANE_CLI_PATH, folder / "converter");
  ASSERT_EQ(0, ::chmod((folder / "converter").c_str(), 0755));
  WriteFile(folder / "in.mdt", BetaFile(2, 2));
  ASSERT_EQ(0, ::chmod((folder / "in.mdt").c_str(), 0644));
}

// Root ignores file permissions, so the denials are tried as "nobody".
TEST(PermissionDenied, OrdinaryUserGetsTheOutcomeAndNothingChanges) {
  if (::geteuid() != 0 || !test::CommandWorks("setpriv --version")) {
    GTEST_SKIP() << "running as another user needs root and setpriv";
  }
  TempFolder folder;
  OpenToNobody(folder);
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
      {"folder without write permission", "in.mdt locked/out.mdt",
       FailureLine("locked/out.mdt", WriteFailedMessage, EACCES)},
      {"source without read permission", "secret.mdt out.mdt",
       FailureLine("secret.mdt", ReadFailedMessage, EACCES)},
      {"another user's file in a writable folder", "in.mdt roots.mdt",
       FailureLine("roots.mdt", WriteFailedMessage, EACCES)},
      {"own file made read-only", "in.mdt readonly.mdt",
       FailureLine("readonly.mdt", WriteFailedMessage, EACCES)},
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

// An ordinary user replacing their own file keeps its group where they belong
// to it (a supplementary group, here "users"), and with it the set-group-ID
// bit, which the kernel keeps only for a group of the caller's. Their new
// files are born in their own primary group, so the group must be set.
TEST(OrdinaryUserReplacing, KeepsAGroupOfTheirOwnAndSetGroupId) {
  if (::geteuid() != 0 || !test::CommandWorks("setpriv --version")) {
    GTEST_SKIP() << "running as another user needs root and setpriv";
  }
  constexpr gid_t Users = 100;
  TempFolder folder;
  OpenToNobody(folder);
  const std::string own = folder / "own.mdt";
  WriteFile(own, "the user's old file");
  ASSERT_EQ(0, ::chown(own.c_str(), 65534, Users));
  ASSERT_EQ(0, ::chmod(own.c_str(), 02640));

  const auto run = RunInFolder(
      folder.path(), "setpriv --reuid=65534 --regid=65534 --groups=" + std::to_string(Users) +
                         " ./converter in.mdt own.mdt");

  ASSERT_EQ(0, run.exitCode) << run.errText;
  EXPECT_EQ(ExpectedReleaseFile(2), ReadFile(own));
  struct stat replaced {};
  ASSERT_EQ(0, ::stat(own.c_str(), &replaced));
  EXPECT_EQ(65534u, replaced.st_uid);
  EXPECT_EQ(Users, replaced.st_gid);
  EXPECT_EQ(02640u, replaced.st_mode & 07777);
}

// A folder an ordinary user may write into but not list (mode 0300) can only
// be held without reading rights, and such a descriptor cannot be synced:
// the new name must still be made durable, by a sync that succeeds after it
// is in place.
TEST(PermissionDenied, NameInAFolderThatCannotBeListedIsSynced) {
  if (::geteuid() != 0 || !test::CommandWorks("setpriv --version") ||
      !test::CommandWorks("strace -V")) {
    GTEST_SKIP() << "running as another user needs root and setpriv; tracing needs strace";
  }
  TempFolder folder;
  OpenToNobody(folder);
  ASSERT_EQ(0, ::mkdir((folder / "drop").c_str(), 0300));
  ASSERT_EQ(0, ::chown((folder / "drop").c_str(), 65534, 65534));

  const auto run = RunInFolder(folder.path(),
                               "setpriv --reuid=65534 --regid=65534 --clear-groups strace -qqq -o "
                               "trace.log -e trace=linkat,renameat,renameat2,fsync,syncfs "
                               "./converter in.mdt drop/out.mdt");

  ASSERT_EQ(0, run.exitCode) << run.errText;
  EXPECT_EQ(ExpectedReleaseFile(2), ReadFile(folder / "drop/out.mdt"));
  // The calls after the last one that put the name in place.
  const Bytes trace = ReadFile(folder / "trace.log");
  std::size_t placed = 0;
  for (const char* placing : {"\nlinkat(", "\nrenameat(", "\nrenameat2("}) {
    const std::size_t at = trace.rfind(placing);
    if (at != std::string::npos) placed = std::max(placed, at);
  }
  ASSERT_NE(0u, placed) << trace;
  bool synced = false;
  std::istringstream after(trace.substr(placed + 1));
  for (std::string line; std::getline(after, line);) {
    const bool sync = line.rfind("fsync(", 0) == 0 || line.rfind("syncfs(", 0) == 0;
    synced = synced || (sync && line.size() > 4 && line.compare(line.size() - 4, 4, " = 0") == 0);
  }
  EXPECT_TRUE(synced) << "no successful sync after the name was put in place:\n" << trace;
}

// A special file that is neither a data file to read nor a place to write
// one: how to make it at a full name, and what the refusal calls it.
struct SpecialFile {
  const char* name;  // in the test's folder, and the test's name
  const char* kind;
  bool (*make)(const std::string& path);  // makes it at `path`; false if it cannot
  const char* whyNotMade;  // why a test may not be let make it, to skip; nullptr: it must
};

// Names the case in the test's listing.
void PrintTo(const SpecialFile& special, std::ostream* out) { *out << special.name; }

bool MakeSocket(const std::string& path) {
  const int socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (socketDescriptor < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    ::close(socketDescriptor);
    errno = ENAMETOOLONG;
    return false;
  }
  path.copy(address.sun_path, path.size());
  const bool bound =
      ::bind(socketDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const int bindError = errno;
  ::close(socketDescriptor);  // the name stays a socket
  errno = bindError;
  return bound;
}
bool MakeDeviceNode(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
}
bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }

class SpecialFiles : public ::testing::TestWithParam<SpecialFile> {};

// Converting from and to the special file is refused with its message and
// what the file is, and nothing in the folder changes. The node is made in
// the test's folder, never taken from /dev.
TEST_P(SpecialFiles, AreRefusedBothWaysAndLeftAlone) {
  const SpecialFile& special = GetParam();
  TempFolder folder;
  WriteFile(folder / "in.mdt", BetaFile(1, 1));
  if (!special.make(folder / special.name)) {
    if (special.whyNotMade != nullptr) GTEST_SKIP() << special.whyNotMade;
    FAIL() << "cannot make " << special.name << ": " << std::strerror(errno);
  }
  const auto before = Snapshot(folder.path());

  const auto from = RunInFolder(folder.path(), Cli() + " " + special.name + " out.mdt");
  const auto to = RunInFolder(folder.path(), Cli() + " in.mdt " + special.name);

  EXPECT_EQ(FailureLine(special.name, ReadFailedMessage, special.kind), from.errText);
  EXPECT_EQ(FailureLine(special.name, WriteFailedMessage, special.kind), to.errText);
  EXPECT_EQ(before, Snapshot(folder.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFiles,
    ::testing::Values(SpecialFile{"socket.mdt", "it is a socket", MakeSocket, nullptr},
                      SpecialFile{"device.mdt", "it is a device", MakeDeviceNode,
                                  "making a device node needs root"},
                      SpecialFile{"fifo.mdt", "it is a named pipe", MakeFifo, nullptr}),
    [](const ::testing::TestParamInfo<SpecialFile>& info) {
      const std::string name = info.param.name;
      return name.substr(0, name.find('.'));
    });

// Two files on different file systems may have the same inode number (two
// fresh tmpfs mounts number their first files alike): they are two files,
// and the conversion from one to the other goes ahead.
TEST(SameInodeOnTwoFileSystems, IsNotTakenForTheSameFile) {
  if (::geteuid() != 0 || !test::CommandWorks("unshare -m true")) {
    GTEST_SKIP() << "mounting a tmpfs needs root and unshare";
  }
  TempFolder folder;
  WriteFile(folder / "in.mdt", BetaFile(2, 2));
  ASSERT_EQ(0, ::mkdir((folder / "a").c_str(), 0777));
  ASSERT_EQ(0, ::mkdir((folder / "b").c_str(), 0777));
  const auto run = RunInFolder(
      folder.path(),
      "unshare -m sh -c 'mount -t tmpfs none a && mount -t tmpfs none b && cp in.mdt a/in.mdt && "
      "echo old > b/out.mdt && test $(stat -c %i a/in.mdt) = $(stat -c %i b/out.mdt) || exit 99; " +
          Cli() + " a/in.mdt b/out.mdt; status=$?; cp b/out.mdt result; exit $status'");
  ASSERT_NE(99, run.exitCode) << "the two files did not get the same inode number";
  EXPECT_EQ(0, run.exitCode) << run.errText;
  EXPECT_EQ(ExpectedReleaseFile(2), ReadFile(folder / "result"));
}

// strace cuts short the conversion's reading of the source, or stops the
// conversion after a call on the source while the test changes the source;
// the outcome must fit what was read. The length is taken from the file
// that was opened, so a file put under the source's name after the open
// changes nothing; a second open by name would measure one file and copy the
// other (here one that is refused as a wrong file, one record too long,
// would be copied short). A source written while it is read, to another
// length or to the same one, is refused: its records may be part old, part
// new. The source is another user's, converted without CAP_LEASE: read
// without a lease, as an ordinary user reads it (a lease would keep the
// changes waiting until the conversion ends, and is tested on its own).
TEST(SourceChangesWhileCopied, OutcomeFitsWhatWasRead) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read a source of another user's";
  constexpr int Records = 200;  // more than one stream buffer
  struct Case {
    const char* what;
    std::string injection;  // what else strace does to the conversion
    const char* stopAfter;  // the first call of this kind on the source
    std::string change;     // shell command run while the conversion is stopped
    std::string message;    // the report, or "" for success
    Bytes expected;         // the destination afterwards
  };
  const Bytes old = "old release file";
  const Case cases[] = {
      {"a record comes up short", "-e inject=read:retval=0:when=2", "openat", "true",
       "データ部が読み込みできません。", old},
      {"truncated", "", "read", "truncate -s 1000 in.mdt", "データ部が読み込みできません。", old},
      {"grown", "", "read", "head -c 30920 /dev/zero >> in.mdt", "データ部が読み込みできません。",
       old},
      {"rewritten in place to the same length", "", "read",
       "head -c $(stat -c %s in.mdt) swapped.mdt | dd of=in.mdt conv=notrunc status=none",
       "データ部が読み込みできません。", old},
      {"swapped after its open", "", "openat", "mv swapped.mdt in.mdt", "",
       ExpectedReleaseFile(Records)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder / "in.mdt", BetaFile(Records, Records));
    WriteFile(folder / "swapped.mdt", BetaFile(Records, 0) + Bytes((Records + 1) * 3092, 'B'));
    WriteFile(folder / "out.mdt", old);
    // By its full name, which strace matches in the open as in the reads.
    const std::string source = folder / "in.mdt";
    ASSERT_EQ(0, ::chown(source.c_str(), 65534, 65534));
    const auto run = test::RunChangingBetweenCalls(
        folder.path(), "-P " + ShellQuote(source) + " " + c.injection, c.stopAfter, 1, c.change,
        "setpriv --bounding-set=-lease " + Cli() + " " + ShellQuote(source) + " out.mdt");
    EXPECT_EQ(c.message.empty() ? 0 : 1, run.exitCode);
    EXPECT_EQ(c.message.empty()
                  ? ""
                  : FailureLine(source, c.message, "the file was changed while it was read"),
              run.errText);
    EXPECT_EQ(c.expected, ReadFile(folder / "out.mdt"));
    auto strays = Snapshot(folder.path());
    for (const char* name : {"in.mdt", "out.mdt", "swapped.mdt"}) strays.erase(name);
    EXPECT_TRUE(strays.empty()) << "a stray file was left";
  }
}

// A conversion whose progress goes to a pipe that nobody reads any more
// (standard error piped into a program that has ended) goes on to the end:
// the writes fail, the converter is not killed half-way. Here on a FUSE
// mount (bindfs), which has no unnamed files, so that a converter killed
// there would leave its named temporary file behind. The conversion is made
// slow (strace delays the open of the source) so that its progress line is
// drawn; the pipe has lost its reader before the converter starts.
TEST(ClosedPipe, ConversionGoesOnAndLeavesNothingOnAFuseMount) {
  if (!test::CommandWorks("bindfs --version") || !test::CommandWorks("fusermount3 --version") ||
      ::access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "a FUSE mount needs bindfs, fusermount3 and /dev/fuse";
  }
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  TempFolder folder;
  WriteFile(folder / "in.mdt", BetaFile(600, 600));
  ASSERT_EQ(0, ::mkdir((folder / "stored").c_str(), 0777));
  ASSERT_EQ(0, ::mkdir((folder / "mounted").c_str(), 0777));
  WriteFile(folder / "stored/out.mdt", "old release file");
  constexpr int NoMount = 77;
  const auto run = RunInFolder(
      folder.path(),
      "bindfs stored mounted || exit " + std::to_string(NoMount) +
          "; mkfifo pipe; exec 3<>pipe 4>pipe 3>&-; "
          "strace -f --quiet=attach,exit,path-resolution,personality -o /dev/null -P in.mdt"
          " -e trace=openat -e inject=openat:delay_exit=600000 " +
          Cli() + " --progress in.mdt mounted/out.mdt 2>&4; status=$?; exec 4>&-; " +
          "fusermount3 -u mounted; exit $status");
  if (run.exitCode == NoMount) GTEST_SKIP() << "bindfs could not mount: " << run.errText;
  EXPECT_EQ(0, run.exitCode) << run.errText;
  EXPECT_EQ(ExpectedReleaseFile(600), ReadFile(folder / "stored/out.mdt"));
  EXPECT_EQ(1u, Snapshot(folder / "stored").size()) << "a stray file was left";
}

// A destination that did not exist when the conversion started but does when
// the finished file is put in place is not replaced: strace stops the
// conversion after the sync of the finished file while the test creates it. Both with an unnamed
// temporary file and with a named one.
TEST(DestinationAppearingMeanwhile, IsNotReplaced) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    TempFolder folder;
    WriteFile(folder / "in.mdt", BetaFile(2, 2));
    const std::string converter = Cli() + " in.mdt out.mdt";
    const std::string named =
        unnamed ? "" : test::NoUnnamedFilesOption(folder.path(), converter + "; rm out.mdt");
    const auto run = test::RunChangingBetweenCalls(folder.path(), named, "fsync", 1,
                                                   "echo newcomer > out.mdt", converter);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(FailureLine("out.mdt", WriteFailedMessage,
                          "a file of the same name was made during the conversion"),
              run.errText);
    EXPECT_EQ("newcomer\n", ReadFile(folder / "out.mdt"));
    EXPECT_EQ(2u, Snapshot(folder.path()).size()) << "a stray file was left";
  }
}

// A batch converted into a FUSE file system (bindfs, in a mount namespace of
// its own): a sync of the whole file system hands each file's data to the
// program serving it but never asks that program to make it durable, as a
// sync of the file does. There each file is synced on its own before its
// success is reported, as a single conversion is.
TEST(FuseFileSystem, BatchSyncsEachFileOnItsOwn) {
  if (::geteuid() != 0 || !test::CommandWorks("bindfs --version") ||
      !test::CommandWorks("strace -V") || !test::CommandWorks("unshare -m true")) {
    GTEST_SKIP() << "a FUSE mount needs root, bindfs and unshare; tracing needs strace";
  }
  TempFolder folder;
  for (const char* made : {"served", "mounted", "src"}) {
    ASSERT_EQ(0, ::mkdir((folder / made).c_str(), 0755));
  }
  const std::vector<std::string> names = {"a.mdt", "b.mdt", "c.mdt"};
  std::string sources;
  for (const std::string& name : names) {
    WriteFile(folder / ("src/" + name), BetaFile(2, 2));
    sources += " src/" + name;
  }
  const std::string batch = "strace -qqq -y -o trace.log -e trace=fsync,syncfs " + Cli() +
                            " --output-dir mounted" + sources;

  const auto run = RunInFolder(
      folder.path(), "unshare -m sh -c " + ShellQuote("bindfs served mounted || exit 99; "
                                                      "trap 'fusermount -u mounted' EXIT; " +
                                                      batch));

  ASSERT_NE(99, run.exitCode) << "bindfs could not mount: " << run.errText;
  ASSERT_EQ(0, run.exitCode) << run.errText;
  for (const std::string& name : names) {
    EXPECT_TRUE(ReadFile(folder / ("served/" + name)) == ExpectedReleaseFile(2)) << name;
  }
  const Bytes trace = ReadFile(folder / "trace.log");
  std::istringstream calls(trace);
  int filesSynced = 0;
  for (std::string line; std::getline(calls, line);) {
    EXPECT_NE(0u, line.rfind("syncfs(", 0)) << "a sync of the whole FUSE file system: " << line;
    const bool fileSync = line.rfind("fsync(", 0) == 0 &&
                          line.find("/mounted/.") != std::string::npos &&
                          line.find(".korvane-tmp-") != std::string::npos;
    if (fileSync && line.compare(line.size() - 4, 4, " = 0") == 0) ++filesSynced;
  }
  EXPECT_EQ(3, filesSynced) << "each new file synced on its own:\n" << trace;
}

}  // namespace
}  // namespace korvane
