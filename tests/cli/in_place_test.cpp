// Converting files where they are (--in-place) and keeping the old ones as
// backups (-b, -S), through the command line run in-process.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "support/process.h"
#endif

#include "cli/batch_case.h"
#include "cli/cli.h"
#include "conversion/failure_cause.h"
#include "support/fresh_folder_test.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

// Beta is the input the tests convert and Converted is what a correct run must leave in its place,
// so each case checks a file by comparing its bytes with one of these.
const Bytes Beta = BetaFile(2, 2);
const Bytes Converted = ExpectedReleaseFile(2);
// Wrong is a beta file made with other arguments, which the run refuses with CountMismatch, as
// WrongFileLine expects. OldBackup is plain text, so a backup that still reads as it shows it was
// not written over.
const Bytes Wrong = BetaFile(5, 1);
const Bytes OldBackup = "an earlier backup";

// A release file whose length does not match its count.
const Bytes DamagedRelease = ExpectedReleaseFile(2) + "x";

// The tests compare all of stderr with this text, so the program name and the hint line must match
// exactly: UsageError("missing FILE") gives the message line followed by the --help hint, each
// ending in a newline.
std::string UsageError(const std::string& what) {
  return "korvane-converter-cli: " + what +
         "\nTry 'korvane-converter-cli --help' for more information.\n";
}

// The notice goes to stderr even though the run still exits 0, as the second case and
// RunTwiceLeavesTheConvertedFilesAndTheirBackups expect.
std::string AlreadyConvertedLine(const std::string& name) {
  return "korvane-converter-cli: " + name + ": already converted; left as it is\n";
}

// Built through the same FailureCauseText as the expected refusal lines, so the text follows each
// platform's own wording for the code given here rather than a fixed string.
std::string NoSuchFileText() {
#ifdef _WIN32
  return FailureCauseText(FailureCause::FromWindowsError(FailedFile::Source, FailedStep::Open, 2),
                          nullptr);
#else
  return FailureCauseText(FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, ENOENT),
                          nullptr);
#endif
}

// The line of a failure of `name` with `message` and the converter's own
// `reason` as its cause, in the C locale's English.
std::string RefusedLine(const std::string& name, const std::string& message, Refusal reason) {
  // Each line ends in a newline, so several can be joined into one expected stderr, in the order
  // the names were given.
  return "korvane-converter-cli: " + name + ": " + message + " (" +
         FailureCauseText(FailureCause::Refused(FailedFile::Source, FailedStep::Check, reason),
                          nullptr) +
         ")\n";
}
// Built once because both tables expect this same line for wrong.mdt.
const std::string WrongFileLine =
    RefusedLine("wrong.mdt", "ファイルが違います。", Refusal::CountMismatch);

// The files each test finds in its folder: beta files a.mdt and b.mdt, a
// release file done.mdt, a wrong one, wrong.mdt, and a folder.
void MakeFiles() {
  // Cases and tests that convert these files need them fresh, so they are written again in every
  // folder rather than shared.
  WriteFile("a.mdt", Beta);
  WriteFile("b.mdt", Beta);
  WriteFile("done.mdt", Converted);
  WriteFile("wrong.mdt", Wrong);
  // sub is a folder given as a FILE, which must be refused with IsFolder; link cases also put
  // their targets in it.
  fs::create_directory("sub");
}

// SetUp fills the fresh folder that FreshFolderTest gives each test, and the tests that run
// cli::run directly use those files. Table cases make a folder of their own in RunCase.
class InPlaceTest : public test::FreshFolderTest {
 protected:
  void SetUp() override { MakeFiles(); }
};

using InPlaceCase = test::BatchCase;

// Runs `c` in a fresh folder of its own and checks its outcome.
void RunCase(const InPlaceCase& c) {
  // One TEST_F runs many cases, so the case's name is added to any failure message.
  SCOPED_TRACE(c.what);
  // Each case runs in its own folder, so files one case makes or converts never reach the next.
  // MakeFiles must come after this line, and prepare after MakeFiles, because several prepares
  // link to a.mdt or overwrite its neighbours.
  test::CurrentTempFolder caseFolder;
  MakeFiles();
  if (c.prepare) c.prepare();
  std::ostringstream out;
  std::ostringstream err;

  // The command line runs in-process with string streams standing in for stdout and stderr, so
  // both can be compared exactly.
  EXPECT_EQ(c.exitCode, cli::run(c.args, out, err));

  // No case prints anything to out: notices and failures both go to err.
  EXPECT_EQ("", out.str());
  EXPECT_EQ(c.err, err.str());
  // Only the files a case lists are checked; other files in the folder may change without failing
  // it.
  for (const auto& [name, contents] : c.files) EXPECT_EQ(contents, ReadFile(name)) << name;
  // Whatever the exit code, no entry in the folder may have ".korvane-tmp-" in its name after the
  // run.
  for (const auto& entry : test::Snapshot(".")) {
    EXPECT_EQ(std::string::npos, entry.first.find(".korvane-tmp-")) << "left: " << entry.first;
  }
}

TEST_F(InPlaceTest, ConvertsEachFileIntoItselfAndLeavesTheConvertedAlone) {
  // Cases exiting 1 show that a failure stays with its own file and the run goes on: in the fourth
  // case, b.mdt, given after wrong.mdt, missing.mdt and sub, is still converted. Cases exiting 2
  // show that the names are checked before any file is touched, so every file still holds Beta.
  const std::vector<InPlaceCase> cases = {
      {"beta files",
       nullptr,
       {"--in-place", "a.mdt", "b.mdt"},
       0,
       "",
       {{"a.mdt", Converted}, {"b.mdt", Converted}, {"a.mdt~", "<missing>"}}},
      {"a release file is left as it is, and is no failure",
       nullptr,
       {"--in-place", "done.mdt", "a.mdt"},
       0,
       AlreadyConvertedLine("done.mdt"),
       {{"done.mdt", Converted}, {"a.mdt", Converted}}},
      {"a damaged release file is a failure, left as it is",
       [] { WriteFile("damaged.mdt", DamagedRelease); },
       {"--in-place", "damaged.mdt"},
       1,
       RefusedLine("damaged.mdt", "ファイルが違います。", Refusal::DamagedRelease),
       {{"damaged.mdt", DamagedRelease}}},
      {"a failure is that file's alone",
       nullptr,
       {"--in-place", "a.mdt", "wrong.mdt", "missing.mdt", "sub", "b.mdt"},
       1,
       WrongFileLine + "korvane-converter-cli: missing.mdt: ファイルが読み込みできません。 (" +
           NoSuchFileText() + ")\n" +
           RefusedLine("sub", "ファイルが読み込みできません。", Refusal::IsFolder),
       {{"a.mdt", Converted}, {"wrong.mdt", Wrong}, {"b.mdt", Converted}}},
      {"another hard link keeps the old contents",
       [] { fs::create_hard_link("a.mdt", "other.mdt"); },
       {"--in-place", "a.mdt"},
       0,
       "",
       {{"a.mdt", Converted}, {"other.mdt", Beta}}},
      // Refused before anything is converted.
      {"a name given twice",
       nullptr,
       {"--in-place", "a.mdt", "b.mdt", "a.mdt"},
       2,
       "korvane-converter-cli: a.mdt and a.mdt are one file; nothing was converted\n",
       {{"a.mdt", Beta}, {"b.mdt", Beta}}},
      {"two names of one file",
       nullptr,
       {"--in-place", "b.mdt", "a.mdt", "./a.mdt"},
       2,
       "korvane-converter-cli: a.mdt and ./a.mdt are one file; nothing was converted\n",
       {{"a.mdt", Beta}, {"b.mdt", Beta}}},
      {"hard links of one file",
       [] { fs::create_hard_link("a.mdt", "other.mdt"); },
       {"--in-place", "a.mdt", "other.mdt"},
       2,
       "korvane-converter-cli: a.mdt and other.mdt are one file; nothing was converted\n",
       {{"a.mdt", Beta}}},
      {"a file that is another's backup name",
       [] { WriteFile("a.mdt~", Beta); },
       {"--in-place", "-b", "a.mdt~", "b.mdt", "a.mdt"},
       2,
       "korvane-converter-cli: a.mdt~ is the backup name of a.mdt; nothing was converted\n",
       {{"a.mdt", Beta}, {"a.mdt~", Beta}, {"b.mdt", Beta}}},
      {"... with the backup suffix chosen",
       [] { WriteFile("a.mdt.bak", Beta); },
       {"--in-place", "-S", ".bak", "a.mdt", "a.mdt.bak"},
       2,
       "korvane-converter-cli: a.mdt.bak is the backup name of a.mdt; nothing was converted\n",
       {{"a.mdt", Beta}, {"a.mdt.bak", Beta}}},
      {"... which without backups is a file like any other",
       [] { WriteFile("a.mdt~", Beta); },
       {"--in-place", "a.mdt", "a.mdt~"},
       0,
       "",
       {{"a.mdt", Converted}, {"a.mdt~", Converted}}},
#ifndef _WIN32
      {"a symbolic link stays a link, and its target is converted",
       [] {
         // Only the target is listed as converted; the link's own name is not checked for
         // contents.
         WriteFile("sub/target.mdt", Beta);
         fs::create_symlink("sub/target.mdt", "link.mdt");
       },
       {"--in-place", "link.mdt"},
       0,
       "",
       {{"sub/target.mdt", Converted}}},
      {"a link and its target",
       [] { fs::create_symlink("a.mdt", "link.mdt"); },
       {"--in-place", "a.mdt", "link.mdt"},
       2,
       "korvane-converter-cli: a.mdt and link.mdt are one file; nothing was converted\n",
       {{"a.mdt", Beta}}},
      {"a link to another's backup name",
       [] {
         // link.mdt resolves to a.mdt~, the name a.mdt's backup takes under -b, so it is refused
         // although its text differs from that name.
         WriteFile("a.mdt~", Beta);
         fs::create_symlink("a.mdt~", "link.mdt");
       },
       {"--in-place", "-b", "a.mdt", "link.mdt"},
       2,
       "korvane-converter-cli: link.mdt is the backup name of a.mdt; nothing was converted\n",
       {{"a.mdt", Beta}, {"a.mdt~", Beta}}},
#endif
  };
  // The cases run one after another; each makes its own folder in RunCase.
  for (const InPlaceCase& c : cases) RunCase(c);
}

// Each file keeps its old contents as FILE + the suffix, replacing an
// earlier backup; files not replaced get none.
TEST_F(InPlaceTest, KeepsEachReplacedFileAsABackup) {
  // Only a file that is replaced gets a backup: in the first case done.mdt is left and wrong.mdt
  // is refused, so neither may get a ~ file, though the run still exits 1.
  const std::vector<InPlaceCase> cases = {
      {"-b keeps FILE~",
       nullptr,
       {"--in-place", "-b", "a.mdt", "done.mdt", "wrong.mdt"},
       1,
       AlreadyConvertedLine("done.mdt") + WrongFileLine,
       {{"a.mdt", Converted},
        {"a.mdt~", Beta},
        {"done.mdt~", "<missing>"},
        {"wrong.mdt~", "<missing>"}}},
      {"over an earlier backup",
       [] { WriteFile("a.mdt~", OldBackup); },
       {"--in-place", "--backup", "a.mdt"},
       0,
       "",
       {{"a.mdt", Converted}, {"a.mdt~", Beta}}},
      {"over an earlier backup that is another link of the file itself",
       [] { fs::create_hard_link("a.mdt", "a.mdt~"); },
       {"--in-place", "-b", "a.mdt"},
       0,
       "",
       {{"a.mdt", Converted}, {"a.mdt~", Beta}}},
      {"-S chooses the suffix, and asks for backups",
       nullptr,
       {"--in-place", "-S", ".bak", "a.mdt"},
       0,
       "",
       {{"a.mdt", Converted}, {"a.mdt.bak", Beta}, {"a.mdt~", "<missing>"}}},
      {"-S with the suffix joined",
       nullptr,
       {"--in-place", "-S.bak", "a.mdt"},
       0,
       "",
       {{"a.mdt.bak", Beta}}},
      {"--suffix=",
       nullptr,
       {"--in-place", "--suffix=.orig", "-b", "a.mdt"},
       0,
       "",
       {{"a.mdt.orig", Beta}}},
      {"--backup=simple",
       nullptr,
       {"--in-place", "--backup=simple", "a.mdt"},
       0,
       "",
       {{"a.mdt~", Beta}}},
      {"--backup=never is simple, as in GNU tools",
       nullptr,
       {"--in-place", "--backup=never", "a.mdt"},
       0,
       "",
       {{"a.mdt~", Beta}}},
      {"--backup=none makes none",
       nullptr,
       {"--in-place", "-S", ".bak", "--backup=none", "a.mdt"},
       0,
       "",
       {{"a.mdt", Converted}, {"a.mdt.bak", "<missing>"}}},
      {"--backup=of abbreviated",
       nullptr,
       {"--in-place", "-b", "--backup=of", "a.mdt"},
       0,
       "",
       {{"a.mdt", Converted}, {"a.mdt~", "<missing>"}}},
      {"with --output-dir, for outputs that existed",
       [] {
         // Without --in-place, -b backs up an output that already exists. out/b.mdt did not exist,
         // so it must get no backup.
         fs::create_directory("out");
         WriteFile("out/a.mdt", OldBackup);
       },
       {"-b", "--output-dir", "out", "a.mdt", "b.mdt"},
       0,
       "",
       {{"out/a.mdt", Converted},
        {"out/a.mdt~", OldBackup},
        {"out/b.mdt", Converted},
        {"out/b.mdt~", "<missing>"}}},
      {"with a SOURCE and its DESTINATION",
       [] { WriteFile("out.mdt", OldBackup); },
       {"-b", "a.mdt", "out.mdt"},
       0,
       "",
       {{"out.mdt", Converted}, {"out.mdt~", OldBackup}}},
      {"a SOURCE that is its DESTINATION's backup name is refused",
       [] { WriteFile("a.mdt.bak", Beta); },
       {"-S", ".bak", "./a.mdt.bak", "a.mdt"},
       2,
       "korvane-converter-cli: ./a.mdt.bak is the backup name of a.mdt; nothing was converted\n",
       {{"a.mdt", Beta}, {"a.mdt.bak", Beta}}},
#ifndef _WIN32
      {"beside the file a link leads to",
       [] {
         // The backup goes beside the resolved target, as sub/target.mdt~, and not beside the
         // link.
         WriteFile("sub/target.mdt", Beta);
         fs::create_symlink("sub/target.mdt", "link.mdt");
       },
       {"--in-place", "-b", "link.mdt"},
       0,
       "",
       {{"sub/target.mdt", Converted}, {"sub/target.mdt~", Beta}, {"link.mdt~", "<missing>"}}},
      {"a source leading to another output's backup name is refused",
       [] {
         // Under -b, out/a.mdt~ is the backup name of out/a.mdt, and link.mdt leads there, so
         // converting both would clash; the whole run is refused and out/link.mdt is never made.
         fs::create_directory("out");
         WriteFile("out/a.mdt", OldBackup);
         WriteFile("out/a.mdt~", Beta);
         fs::create_symlink("out/a.mdt~", "link.mdt");
       },
       {"-b", "--output-dir", "out", "a.mdt", "link.mdt"},
       2,
       "korvane-converter-cli: link.mdt is the backup name of out/a.mdt; nothing was converted\n",
       {{"out/a.mdt", OldBackup}, {"out/a.mdt~", Beta}, {"out/link.mdt", "<missing>"}}},
#endif
  };
  // Each case runs in a fresh folder of its own, as in the table above.
  for (const InPlaceCase& c : cases) RunCase(c);
}

// SIMPLE_BACKUP_SUFFIX gives the suffix where -S does not; one that holds a
// separator is passed over for ~, as GNU tools do.
TEST_F(InPlaceTest, TakesTheSuffixFromTheEnvironment) {
  // value is what SIMPLE_BACKUP_SUFFIX is set to, args are the call, and backup is the name where
  // Beta must then be found.
  struct Case {
    const char* value;
    std::vector<std::string> args;
    const char* backup;
  };
  // Row two shows that -S .opt wins over the variable; row three shows that "x/y", which holds a
  // separator, falls back to "~".
  const Case cases[] = {
      {".env", {"--in-place", "-b", "a.mdt"}, "a.mdt.env"},
      {".env", {"--in-place", "-S", ".opt", "a.mdt"}, "a.mdt.opt"},
      {"x/y", {"--in-place", "-b", "a.mdt"}, "a.mdt~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each row rewrites a.mdt because the row before it converted it.
    WriteFile("a.mdt", Beta);
#ifdef _WIN32
    ::_putenv_s("SIMPLE_BACKUP_SUFFIX", c.value);
#else
    ::setenv("SIMPLE_BACKUP_SUFFIX", c.value, 1);
#endif
    std::ostringstream out;
    std::ostringstream err;
    // The variable is cleared right after the run and before any check, so its value cannot reach
    // later rows or other tests.
    const int exitCode = cli::run(c.args, out, err);
#ifdef _WIN32
    ::_putenv_s("SIMPLE_BACKUP_SUFFIX", "");
#else
    ::unsetenv("SIMPLE_BACKUP_SUFFIX");
#endif
    EXPECT_EQ(0, exitCode) << err.str();
    EXPECT_EQ(Beta, ReadFile(c.backup));
    // Removing the backup means each row starts with no backup present.
    fs::remove(c.backup);
  }
}

// Converting twice is harmless: the second run finds every file converted.
TEST_F(InPlaceTest, RunTwiceLeavesTheConvertedFilesAndTheirBackups) {
  // The same call is run twice; the second run must find both files already converted.
  const std::vector<std::string> args = {"--in-place", "-b", "a.mdt", "b.mdt"};
  std::ostringstream out, err;
  // ASSERT, because the second run checks nothing useful if the first one failed.
  ASSERT_EQ(0, cli::run(args, out, err)) << err.str();
  std::ostringstream secondErr;

  // a.mdt~ must still hold Beta afterwards, which shows that the second run did not back up the
  // converted file over it.
  EXPECT_EQ(0, cli::run(args, out, secondErr));

  EXPECT_EQ(AlreadyConvertedLine("a.mdt") + AlreadyConvertedLine("b.mdt"), secondErr.str());
  EXPECT_EQ(Converted, ReadFile("a.mdt"));
  EXPECT_EQ(Beta, ReadFile("a.mdt~"));
}

TEST_F(InPlaceTest, WrongCallsAreRefusedBeforeAnythingIsConverted) {
  // Each pair is the arguments and the message expected after the program name. "n" is refused as
  // ambiguous, while "of" in the table above is accepted, because of all the listed controls only
  // "off" starts with it. The "-S" given last has no suffix after it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> calls = {
      {{"--in-place"}, "missing FILE"},
      {{"--in-place", "a.mdt", ""}, "empty name given as FILE"},
      {{"--in-place", "--output-dir", "out", "a.mdt"},
       "--in-place and --output-dir cannot be used together"},
      {{"--check", "--in-place", "a.mdt"}, "--check and --in-place cannot be used together"},
      {{"--in-place", "--backup=numbered", "a.mdt"},
       "--backup=numbered: only simple backups are made"},
      {{"--in-place", "--backup=existing", "a.mdt"},
       "--backup=existing: only simple backups are made"},
      {{"--in-place", "--backup=t", "a.mdt"}, "--backup=t: only simple backups are made"},
      {{"--in-place", "--backup=nil", "a.mdt"}, "--backup=nil: only simple backups are made"},
      {{"--in-place", "--backup=n", "a.mdt"},
       "ambiguous backup control 'n' (simple, never, none or off)"},
      {{"--in-place", "--backup=always", "a.mdt"},
       "invalid backup control 'always' (simple, never, none or off)"},
      {{"--in-place", "--backup=", "a.mdt"},
       "invalid backup control '' (simple, never, none or off)"},
      {{"--in-place", "-b=simple", "a.mdt"}, "unknown option '-b=simple'"},
      {{"--in-place", "-S", "", "a.mdt"}, "--suffix needs a suffix"},
      {{"--in-place", "--suffix=", "a.mdt"}, "--suffix needs a suffix"},
      {{"--in-place", "-S", "/x", "a.mdt"}, "backup suffix '/x' holds a folder separator"},
      {{"--in-place", "a.mdt", "-S"}, "--suffix needs a suffix"},
      {{"--in-place=yes", "a.mdt"}, "option '--in-place' takes no value"},
#ifdef _WIN32
      {{"--in-place", "-S", "x\\y", "a.mdt"}, "backup suffix 'x\\y' holds a folder separator"},
#endif
  };
  for (const auto& [args, what] : calls) {
    SCOPED_TRACE(what);
    std::ostringstream out;
    std::ostringstream err;

    // Every call exits with cli::ExitUsage, and a.mdt still holds Beta, so nothing was converted
    // before the refusal.
    EXPECT_EQ(cli::ExitUsage, cli::run(args, out, err));

    EXPECT_EQ(UsageError(what), err.str());
    EXPECT_EQ(Beta, ReadFile("a.mdt"));
  }
}

#ifndef _WIN32
// The converted file keeps its owner, group and every mode bit; the backup,
// being the old file itself, keeps them too. As root the file is given to
// another user first.
TEST_F(InPlaceTest, KeepsOwnerGroupAndModeOfTheFileAndItsBackup) {
  // As root, the file is given to another owner first, so keeping the owner is checked with an
  // owner that differs from the user running the test.
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chown("a.mdt", 65534, 65534));
  }
  // 02640 adds the set-group-ID bit (02000) to read and write for the owner and read for the
  // group, so the test also sees whether special bits survive, not only the permission bits.
  ASSERT_EQ(0, ::chmod("a.mdt", 02640));
  struct stat before;
  // before holds the mode, owner and group that both the converted file and its backup must match.
  ASSERT_EQ(0, ::stat("a.mdt", &before));
  std::ostringstream out, err;

  ASSERT_EQ(0, cli::run({"--in-place", "-b", "a.mdt"}, out, err)) << err.str();

  for (const char* name : {"a.mdt", "a.mdt~"}) {
    SCOPED_TRACE(name);
    struct stat after;
    ASSERT_EQ(0, ::stat(name, &after));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
  }
  EXPECT_EQ(Converted, ReadFile("a.mdt"));
  EXPECT_EQ(Beta, ReadFile("a.mdt~"));
}

// A file the user may not read, or not write, is that file's failure and
// is left as it is. Root, who may do both, converts as another user.
TEST_F(InPlaceTest, FileTheUserMayNotReadOrWriteIsLeftAsItIs) {
  // Root passes permission checks, so as root the program is run through setpriv as another user;
  // the test is skipped when setpriv does not work.
  const bool root = ::geteuid() == 0;
  if (root && !test::CommandWorks("setpriv --version")) GTEST_SKIP() << "setpriv is missing";
  const std::string folder = fs::current_path().string();
  // As root, the folder is given to that user as well as the files, so the unprivileged run owns
  // the folder its files are in.
  for (const char* name : {".", "a.mdt", "b.mdt"}) {
    if (root) {
      ASSERT_EQ(0, ::chown(name, 65534, 65534)) << name;
    }
  }
  // a.mdt may only be written, so reading it fails; b.mdt may only be read, so replacing it fails.
  // Both expected lines carry EACCES.
  ASSERT_EQ(0, ::chmod("a.mdt", 0200));
  ASSERT_EQ(0, ::chmod("b.mdt", 0400));
  const std::string asUser = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";

  // The program is run as a separate process, because unlike cli::run in-process, its user has to
  // change.
  const test::ProcessResult run = test::RunInFolder(
      folder, asUser + test::ShellQuote(KORVANE_CLI_PATH) + " --in-place a.mdt b.mdt");

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ(test::FailureLine("a.mdt", test::ReadFailedMessage, EACCES) +
                test::FailureLine("b.mdt", test::WriteFailedMessage, EACCES),
            run.errText);
  ::chmod("a.mdt", 0600);
  // a.mdt was made readable again just above so that ReadFile can confirm it still holds Beta;
  // without that step this check would fail on permissions.
  EXPECT_EQ(Beta, ReadFile("a.mdt"));
  EXPECT_EQ(Beta, ReadFile("b.mdt"));
}
#endif

}  // namespace
}  // namespace korvane
