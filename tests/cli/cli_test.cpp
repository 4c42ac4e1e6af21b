#include "cli/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include "conversion/windows_text.h"
#include "support/windows_process.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include "support/process.h"
#endif

#include "cli/batch_case.h"
#include "cli/progress_line.h"
#include "cli/shown_name.h"
#include "conversion/failure_cause.h"
#include "support/fresh_folder_test.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::CurrentTempFolder;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

// Runs each command line inside a fresh folder holding good beta files and
// a wrong one, as a script in that folder would.
class CliTest : public test::FreshFolderTest {
 protected:
  void SetUp() override { MakeSources(); }

  // The beta files every command line finds in the current folder.
  static void MakeSources() {
    WriteFile("one.mdt", BetaFile(1, 1));
    WriteFile("データ.mdt", BetaFile(2, 2));
    WriteFile("-dash.mdt", BetaFile(2, 2));
    WriteFile("wrong.mdt", BetaFile(5, 1));
    WriteFile("converted.mdt", ExpectedReleaseFile(1));
    fs::create_directory("sub");
    WriteFile("sub/one.mdt", BetaFile(1, 1));
    WriteFile("Äx.mdt", BetaFile(1, 1));
    WriteFile("sub/äx.mdt", BetaFile(1, 1));
  }
};

struct CommandLine {
  std::vector<std::string> args;
  int exitCode;
  std::string out;                                   // exactly, or "usage" for the usage text
  std::string err;                                   // exactly, or "usage" for the usage text
  std::vector<std::pair<std::string, int>> outputs;  // files expected, with their record count
};

// A wrong call's two lines.
std::string UsageError(const std::string& what) {
  return "korvane-converter-cli: " + what +
         "\nTry 'korvane-converter-cli --help' for more information.\n";
}

// The system's texts for a missing file and for a missing folder on the
// way to one, as the converter shows them.
std::string SystemText(int posixError, std::uint32_t windowsError) {
#ifdef _WIN32
  (void)posixError;
  return FailureCauseText(
      FailureCause::FromWindowsError(FailedFile::Destination, FailedStep::Open, windowsError),
      nullptr);
#else
  (void)windowsError;
  return FailureCauseText(
      FailureCause::FromErrno(FailedFile::Destination, FailedStep::Open, posixError), nullptr);
#endif
}
const std::string NoSuchFile = SystemText(ENOENT, 2);    // ERROR_FILE_NOT_FOUND
const std::string PathNotFound = SystemText(ENOENT, 3);  // ERROR_PATH_NOT_FOUND
const std::string WrongFileLine =
    "korvane-converter-cli: wrong.mdt: ファイルが違います。 "
    "(the record count at its start does not match the file size)\n";

// The line of a source that is a folder.
std::string FolderSourceLine(const std::string& name) {
  return "korvane-converter-cli: " + name + ": ファイルが読み込みできません。 (it is a folder)\n";
}

TEST_F(CliTest, RunsEachCommandLineAsDocumented) {
  const std::string version = "korvane-converter-cli " KORVANE_VERSION "\n";
  const std::vector<CommandLine> lines = {
      {{"one.mdt", "out.mdt"}, 0, "", "", {{"out.mdt", 1}}},
      {{"データ.mdt", "変換後.mdt"}, 0, "", "", {{"変換後.mdt", 2}}},
      {{"--", "-dash.mdt", "out.mdt"}, 0, "", "", {{"out.mdt", 2}}},
      {{"missing.mdt", "out.mdt"},
       1,
       "",
       "korvane-converter-cli: missing.mdt: ファイルが読み込みできません。 (" + NoSuchFile + ")\n",
       {}},
      {{"wrong.mdt", "out.mdt"}, 1, "", WrongFileLine, {}},
      {{"converted.mdt", "out.mdt"},
       1,
       "",
       "korvane-converter-cli: converted.mdt: ファイルが違います。 (already in the release "
       "format)\n",
       {}},
      {{"one.mdt", "one.mdt"},
       1,
       "",
       "korvane-converter-cli: one.mdt, one.mdt: 変換前後のファイル名が同じため、変換できません。 "
       "(source and destination are the same name)\n",
       {}},
      {{"one.mdt", "nowhere/out.mdt"},
       1,
       "",
       "korvane-converter-cli: nowhere/out.mdt: 書き込みに失敗しました。 (" + PathNotFound + ")\n",
       {}},
      {{"--output-dir", "outdir", "one.mdt", "wrong.mdt", "データ.mdt"},
       1,
       "",
       WrongFileLine,
       {{"outdir/one.mdt", 1}, {"outdir/データ.mdt", 2}}},
      {{"--output-dir=outdir/", "one.mdt"}, 0, "", "", {{"outdir/one.mdt", 1}}},
      {{"--output-dir", ".", "one.mdt"},
       1,
       "",
       "korvane-converter-cli: one.mdt, ./one.mdt: "
       "変換前後のファイル名が同じため、変換できません。 "
       "(the two names lead to the same file)\n",
       {}},
      // A folder is neither a source nor a destination: the line names it and says so.
      {{"one.mdt", "sub"},
       1,
       "",
       "korvane-converter-cli: sub: 書き込みに失敗しました。 (it is a folder)\n",
       {}},
      {{"sub", "out.mdt"},
       1,
       "",
       "korvane-converter-cli: sub: ファイルが読み込みできません。 (it is a folder)\n",
       {}},
      // A name that ends in no file name is a folder if anything: in a batch
      // it is refused on its own, and does not stop the others.
      {{"--output-dir", "outdir", "sub/", "./", ".", "sub/.", "one.mdt", "..", "sub/.."},
       1,
       "",
       FolderSourceLine("sub/") + FolderSourceLine("./") + FolderSourceLine(".") +
           FolderSourceLine("sub/.") + FolderSourceLine("..") + FolderSourceLine("sub/.."),
       {{"outdir/one.mdt", 1}}},
      // Two sources with one file name: refused before anything is converted.
      {{"--output-dir", "outdir", "データ.mdt", "one.mdt", "sub/one.mdt"},
       2,
       "",
       "korvane-converter-cli: one.mdt and sub/one.mdt would both be converted into "
       "outdir/one.mdt; nothing was converted\n",
       {}},
      {{"--output-dir", "outdir", "one.mdt", "one.mdt"},
       2,
       "",
       "korvane-converter-cli: one.mdt and one.mdt would both be converted into "
       "outdir/one.mdt; nothing was converted\n",
       {}},
#ifdef _WIN32
      // Windows ignores the letter case of file names.
      {{"--output-dir", "outdir", "one.mdt", "sub\\ONE.mdt"},
       2,
       "",
       "korvane-converter-cli: one.mdt and sub\\ONE.mdt would both be converted into "
       "outdir/ONE.mdt; nothing was converted\n",
       {}},
      // ... of every letter, not only ASCII ones.
      {{"--output-dir", "outdir", "Äx.mdt", "sub/äx.mdt"},
       2,
       "",
       "korvane-converter-cli: Äx.mdt and sub/äx.mdt would both be converted into "
       "outdir/äx.mdt; nothing was converted\n",
       {}},
      // Windows would drop a name's trailing dots and spaces ("one.mdt." is
      // "one.mdt"): such a name is refused on its own, not as a clash.
      {{"--output-dir", "outdir", "one.mdt", "sub/one.mdt."},
       1,
       "",
       "korvane-converter-cli: sub/one.mdt.: ファイルが読み込みできません。 "
       "(the name ends in a period or a space)\n",
       {{"outdir/one.mdt", 1}}},
      {{"--output-dir", "outdir", "one.mdt", "sub/one.mdt "},
       1,
       "",
       "korvane-converter-cli: sub/one.mdt : ファイルが読み込みできません。 "
       "(the name ends in a period or a space)\n",
       {{"outdir/one.mdt", 1}}},
#endif
      // Quick conversions show no progress, even when it is asked for.
      {{"--progress", "one.mdt", "out.mdt"}, 0, "", "", {{"out.mdt", 1}}},
      {{"--no-progress", "wrong.mdt", "out.mdt"}, 1, "", WrongFileLine, {}},
      {{"--help"}, 0, "usage", "", {}},
      {{"-h"}, 0, "usage", "", {}},
      {{"--version"}, 0, version, "", {}},
      // A wrong call says what was wrong, in one line and a pointer to the help.
      {{}, 2, "", UsageError("missing source and destination"), {}},
      {{"one.mdt"}, 2, "", UsageError("missing destination"), {}},
      {{"one.mdt", "a.mdt", "b.mdt"},
       2,
       "",
       UsageError("too many names: 3 given, SOURCE and DESTINATION expected "
                  "(or --output-dir DIR SOURCE...)"),
       {}},
      {{"--output-dir", "outdir"}, 2, "", UsageError("missing source"), {}},
      {{"--output-dir"}, 2, "", UsageError("--output-dir needs a folder"), {}},
      {{"", "out.mdt"}, 2, "", UsageError("empty name given as SOURCE"), {}},
      {{"one.mdt", ""}, 2, "", UsageError("empty name given as DESTINATION"), {}},
      {{"", ""}, 2, "", UsageError("empty name given as SOURCE"), {}},
      {{"--output-dir", "outdir", "one.mdt", ""},
       2,
       "",
       UsageError("empty name given as SOURCE"),
       {}},
      {{"--output-dir", "", "one.mdt"}, 2, "", UsageError("--output-dir needs a folder"), {}},
      {{"--output-dir=", "one.mdt"}, 2, "", UsageError("--output-dir needs a folder"), {}},
      {{"--output-dir", "outdir", "--output-dir", "outdir", "one.mdt"},
       2,
       "",
       UsageError("--output-dir given more than once"),
       {}},
      {{"--outptu-dir", "outdir", "one.mdt"},
       2,
       "",
       UsageError("unknown option '--outptu-dir'"),
       {}},
      {{"-x", "one.mdt", "out.mdt"}, 2, "", UsageError("unknown option '-x'"), {}},
      {{"--progress=yes", "one.mdt", "out.mdt"},
       2,
       "",
       UsageError("option '--progress' takes no value"),
       {}},
      {{"-dash.mdt", "out.mdt"}, 2, "", UsageError("unknown option '-dash.mdt'"), {}},
      // The output folder is created when missing, and must be a folder.
      {{"--output-dir", "outdir/new", "one.mdt"}, 0, "", "", {{"outdir/new/one.mdt", 1}}},
      {{"--output-dir", "one.mdt", "データ.mdt"},
       2,
       "",
       "korvane-converter-cli: one.mdt: not a folder; nothing was converted\n",
       {}},
      // ... also when its name is longer than the system takes in one call.
      {{"--output-dir", test::LongPathTo("outdir"), "one.mdt"}, 0, "", "", {{"outdir/one.mdt", 1}}},
      {{"--output-dir", test::LongPathTo("one.mdt"), "データ.mdt"},
       2,
       "",
       "korvane-converter-cli: " + test::LongPathTo("one.mdt") +
           ": not a folder; nothing was converted\n",
       {}},
      // --check and --output-dir choose what the call does: one of them only.
      {{"--check", "--output-dir", "outdir", "one.mdt"},
       2,
       "",
       UsageError("--check and --output-dir cannot be used together"),
       {}},
      {{"--output-dir=outdir", "one.mdt", "--check"},
       2,
       "",
       UsageError("--output-dir and --check cannot be used together"),
       {}},
      // --check replaces nothing: a backup asked for with it is refused.
      {{"--check", "-b", "one.mdt"},
       2,
       "",
       UsageError("--check and --backup cannot be used together"),
       {}},
      {{"--suffix=.bak", "--check", "one.mdt"},
       2,
       "",
       UsageError("--check and --suffix cannot be used together"),
       {}},
      {{"--check"}, 2, "", UsageError("missing FILE to check"), {}},
      {{"--output-dir", "outdir/a/b", "one.mdt"},
       1,
       "",
       "korvane-converter-cli: outdir/a/b: cannot create the folder (" + PathNotFound +
           "); nothing was converted\n",
       {}},
  };
  for (const CommandLine& line : lines) {
    std::string shown;
    for (const std::string& arg : line.args) shown += "[" + arg + "] ";
    SCOPED_TRACE(shown);
    std::remove("out.mdt");
    fs::remove_all("outdir");
    fs::create_directory("outdir");
    std::ostringstream out;
    std::ostringstream err;

    EXPECT_EQ(line.exitCode, cli::run(line.args, out, err));

    if (line.out == "usage") {
      EXPECT_EQ(0u, out.str().find("Usage: korvane-converter-cli SOURCE DESTINATION\n"));
    } else {
      EXPECT_EQ(line.out, out.str());
    }
    if (line.err == "usage") {
      EXPECT_EQ(0u, err.str().find("Usage: korvane-converter-cli SOURCE DESTINATION\n"));
    } else {
      EXPECT_EQ(line.err, err.str());
    }
    for (const auto& [name, records] : line.outputs) {
      EXPECT_EQ(ReadFile(name), ExpectedReleaseFile(records)) << name;
    }
    if (line.outputs.empty()) {
      EXPECT_FALSE(test::Exists("out.mdt"));
      EXPECT_TRUE(fs::is_empty("outdir"));
    }
    EXPECT_EQ(BetaFile(1, 1), ReadFile("one.mdt")) << "a source was changed";
  }
}

// --check tells each file's format in one line on standard output, reading
// each file without changing it: contents, time of last write and, where
// the system lets the owner read without it, time of last access.
TEST_F(CliTest, CheckTellsEachFilesFormatAndChangesNothing) {
  Bytes damaged = ExpectedReleaseFile(2);
  damaged.pop_back();
  WriteFile("damaged.mdt", damaged);
  WriteFile("short.mdt", "ab");
  WriteFile("empty.mdt", BetaFile(0, 0));
  struct Case {
    std::string name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"one.mdt", "one.mdt: beta 1"},
      {"データ.mdt", "データ.mdt: beta 2"},
      {"empty.mdt", "empty.mdt: beta 0"},
      {"converted.mdt", "converted.mdt: release 1"},
      {"damaged.mdt",
       "damaged.mdt: neither (a release-format file, but damaged: its file size does not "
       "match its record count)"},
      {"short.mdt", "short.mdt: neither (the file is shorter than 4 bytes)"},
      {"wrong.mdt",
       "wrong.mdt: neither (the record count at its start does not match the file size)"},
      {"missing.mdt", "missing.mdt: neither (" + NoSuchFile + ")"},
      {"sub", "sub: neither (it is a folder)"},
  };
  std::vector<std::string> args = {"--check"};
  std::string lines;
  for (const Case& c : cases) {
    args.push_back(c.name);
    lines += c.line + "\n";
  }
  const auto before = test::Snapshot(".");  // which reads every file: before the times
  test::LastTimes::MakeOld(".");
  const auto timesBefore = test::LastTimes::Of(".");
  std::ostringstream out;
  std::ostringstream err;

  EXPECT_EQ(cli::ExitConversionFailed, cli::run(args, out, err));
  EXPECT_EQ(lines, out.str());
  EXPECT_EQ("", err.str());
  EXPECT_EQ(timesBefore, test::LastTimes::Of("."));
  EXPECT_EQ(before, test::Snapshot("."));

  // Every one of the two formats: success.
  std::ostringstream known;
  EXPECT_EQ(cli::ExitOk, cli::run({"--check", "one.mdt", "converted.mdt"}, known, err));
  EXPECT_EQ("one.mdt: beta 1\nconverted.mdt: release 1\n", known.str());
}

TEST(ProgressLabel, KeepsTheEndOfALongNameWholeAndShowsThePosition) {
  std::string japanese;
  for (int i = 0; i < 15; ++i) japanese += "変";  // 45 bytes
  std::string kept;
  for (int i = 0; i < 9; ++i) kept += "変";
  const std::string longName = std::string(40, 'a');
  EXPECT_EQ("in.mdt", cli::ProgressLabel("in.mdt", 0, 0));
  EXPECT_EQ("[2/5] in.mdt", cli::ProgressLabel("in.mdt", 2, 5));
  EXPECT_EQ("[1/1] in.mdt", cli::ProgressLabel("in.mdt", 1, 1));
  EXPECT_EQ("..." + std::string(30, 'a'), cli::ProgressLabel(longName, 0, 0));
  // The last 30 bytes start inside a character: it is left out whole.
  EXPECT_EQ("..." + kept + "a", cli::ProgressLabel(japanese + "a", 0, 0));
}

// Names a terminal would act on, and how each form shows them.
struct EscapedName {
  std::string name;
  std::string shell;       // GNU coreutils' shell-escape quoting
  std::string powerShell;  // a PowerShell double-quoted string
};
const std::string Replacement = "\xEF\xBF\xBD";  // U+FFFD
const EscapedName EscapedNames[] = {
    {"a\nb.mdt", "'a'$'\\n''b.mdt'", "\"a`nb.mdt\""},
    {"a\rb.mdt", "'a'$'\\r''b.mdt'", "\"a`rb.mdt\""},
    {"\x1b[2Kfake.mdt", "''$'\\033''[2Kfake.mdt'", "\"$([char]0x1B)[2Kfake.mdt\""},
    // An OSC sequence that sets the terminal's title, ended by BEL.
    {"x\x1b]0;title\a.mdt", "'x'$'\\033'']0;title'$'\\a''.mdt'",
     "\"x$([char]0x1B)]0;title`a.mdt\""},
    // The same with the C1 controls OSC (U+009D) and ST (U+009C).
    {"x\xc2\x9d"
     "0;t\xc2\x9c.mdt",
     "'x'$'\\302\\235''0;t'$'\\302\\234''.mdt'", "\"x$([char]0x9D)0;t$([char]0x9C).mdt\""},
    {"tab\t\x7f", "'tab'$'\\t\\177'", "\"tab`t$([char]0x7F)\""},
    // Bytes that are not UTF-8: a stray one, an overlong "/", an encoded
    // surrogate, a character cut short.
    {"\xff.mdt", "''$'\\377''.mdt'", "\"" + Replacement + ".mdt\""},
    {"a\xc0\xaf.mdt", "'a'$'\\300\\257''.mdt'", "\"a" + Replacement + Replacement + ".mdt\""},
    {"a\xed\xa0\x80", "'a'$'\\355\\240\\200'",
     "\"a" + Replacement + Replacement + Replacement + "\""},
    {"\xe5\xa4\x89\xe5\xa4", "'\xe5\xa4\x89'$'\\345\\244'",
     "\"\xe5\xa4\x89" + Replacement + Replacement + "\""},
    // What would end or expand the quoted form is escaped in it.
    {"it's $x `q\" \xe2\x80\x9c\n", "'it'\\''s $x `q\" \xe2\x80\x9c'$'\\n'",
     "\"it's `$x ``q`\" `\xe2\x80\x9c`n\""},
};

TEST(ShownName, EscapesOnlyWhatATerminalWouldActOn) {
  for (const EscapedName& c : EscapedNames) {
    SCOPED_TRACE(c.shell);
    EXPECT_FALSE(cli::ShowsAsItIs(c.name));
    EXPECT_EQ(c.shell, cli::ShellEscaped(c.name));
    EXPECT_EQ(c.powerShell, cli::PowerShellEscaped(c.name));
#ifdef _WIN32
    EXPECT_EQ(c.powerShell, cli::ShownName(c.name));
#else
    EXPECT_EQ(c.shell, cli::ShownName(c.name));
#endif
  }
  // Japanese, spaces, quotes and the characters beyond the first 65536 stay bare.
  for (const std::string name : {"データ.mdt", "my file .mdt", "it's \"$x\".mdt",
                                 "\xf0\x9f\x98\x80.mdt", "sub/\xe5\xa4\x89\xe6\x8f\x9b.mdt"}) {
    EXPECT_TRUE(cli::ShowsAsItIs(name)) << name;
    EXPECT_EQ(name, cli::ShownName(name));
  }
}

#ifndef _WIN32
// The shell-escaped form is a name bash reads back byte for byte.
TEST(ShownName, ShellFormIsReadBackByTheShell) {
  if (!test::CommandWorks("bash -c true")) GTEST_SKIP() << "bash is not installed";
  const CurrentTempFolder folder;
  for (const EscapedName& c : EscapedNames) {
    SCOPED_TRACE(c.shell);
    const auto run = test::RunInFolder(
        folder.path(), "bash -c " + test::ShellQuote("printf %s " + c.shell + " >read-back"));
    ASSERT_EQ(0, run.exitCode) << run.errText;
    EXPECT_EQ(c.name, ReadFile(folder.path() + "/read-back"));
  }
}
#endif

// A name that would drive the terminal is shown escaped, and cut before it
// is escaped: the label stays within its width and shows no control
// character, and what follows "..." is the shown form of an end of the name.
TEST(ProgressLabel, ShowsANameThatWouldDriveTheTerminalEscapedAndWhole) {
  std::vector<std::string> names = {std::string(40, '\x1b'),
                                    std::string(25, 'a') + "\n\x1b[2Kb.mdt",
                                    "\n" + std::string(40, '\xff')};
  for (const EscapedName& c : EscapedNames) names.push_back(c.name);
  for (const std::string& name : names) {
    SCOPED_TRACE(cli::ShellEscaped(name));
    const std::string label = cli::ProgressLabel(name, 0, 0);
    EXPECT_TRUE(cli::ShowsAsItIs(label));
    if (cli::ShownName(name).size() <= 30) {
      EXPECT_EQ(cli::ShownName(name), label);
      continue;
    }
    ASSERT_EQ("...", label.substr(0, 3));
    EXPECT_LE(label.size(), 33u);
    bool isAnEnd = false;
    for (std::size_t from = 1; from < name.size(); ++from) {
      isAnEnd = isAnEnd || label.substr(3) == cli::ShownName(name.substr(from));
    }
    EXPECT_TRUE(isAnEnd) << label;
  }
  EXPECT_EQ("[1/2] " + cli::ShownName("a\nb.mdt"), cli::ProgressLabel("a\nb.mdt", 1, 2));
}

TEST(ProgressText, ShowsPercentageSpeedAndTimeLeft) {
  constexpr std::int64_t MiB = 1024 * 1024;
  struct Case {
    std::string label;
    std::int64_t done;
    std::int64_t total;
    double seconds;
    std::string text;
  };
  const Case cases[] = {
      {"in.mdt", 0, 100 * MiB, 0.6, "in.mdt    0%  0.0 MiB/s  --:-- left"},
      {"in.mdt", 25 * MiB, 100 * MiB, 2.0, "in.mdt   25%  12.5 MiB/s  0:06 left"},
      {"[2/5] 変換.mdt", 999, 1000, 1.0, "[2/5] 変換.mdt   99%  0.0 MiB/s  0:00 left"},
      {"big.mdt", 1 * MiB, 7300 * MiB, 1.0, "big.mdt    0%  1.0 MiB/s  2:01:39 left"},
      {"in.mdt", 100 * MiB, 100 * MiB, 4.0, "in.mdt  100%  25.0 MiB/s  0:00 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, cli::ProgressText(c.label, c.done, c.total, c.seconds));
  }
}

// A name that would drive the terminal is shown escaped wherever the command
// line writes it, on the line of a failed source or destination, and in a
// batch's clash and the usage error: each stays one visible line, and none
// is wiped or faked.
TEST_F(CliTest, NamesThatWouldDriveTheTerminalAreShownEscapedInEachLine) {
  const std::string prefix = "korvane-converter-cli: ";
  for (const EscapedName& c : EscapedNames) {
    const std::string& name = c.name;
    SCOPED_TRACE(c.shell);
    struct Line {
      std::vector<std::string> args;
      std::string start;  // what the text starts with, up to a failure's cause
      std::size_t lineCount;
    };
    const Line lines[] = {
        {{name, "out.mdt"}, prefix + cli::ShownName(name) + ": ファイルが読み込みできません。", 1},
        {{"one.mdt", "nowhere/" + name},
         prefix + cli::ShownName("nowhere/" + name) + ": 書き込みに失敗しました。",
         1},
        {{"--output-dir", "outdir", name, "sub/" + name},
         prefix + cli::ShownName(name) + " and " + cli::ShownName("sub/" + name) +
             " would both be converted into " + cli::ShownName("outdir/" + name) +
             "; nothing was converted\n",
         1},
        {{"-" + name, "out.mdt"}, UsageError("unknown option " + cli::ShownName("-" + name)), 2},
    };
    for (const Line& line : lines) {
      std::ostringstream out;
      std::ostringstream err;

      EXPECT_NE(cli::ExitOk, cli::run(line.args, out, err));

      const std::string text = err.str();
      EXPECT_EQ(line.start, text.substr(0, line.start.size()));
      std::size_t lineBreaks = 0;
      for (const char c : text) lineBreaks += c == '\n';
      EXPECT_EQ(line.lineCount, lineBreaks) << text;
      std::string lines = text;
      lines.erase(std::remove(lines.begin(), lines.end(), '\n'), lines.end());
      EXPECT_TRUE(cli::ShowsAsItIs(lines)) << text;
    }
  }
}

using test::BatchCase;

// Batches whose outputs are files of the batch already: an output that is
// another source under another name would destroy that source, whether it
// comes before or after; two outputs that are one file would lose one of
// them. Refused before anything is converted, naming both, however the
// names are spelt and however long.
TEST_F(CliTest, BatchWhoseOutputsAreOneFileIsRefused) {
  const auto linkedSource = [] {
    fs::create_directory("outdir");
    WriteFile("outdir/one.mdt", BetaFile(2, 2));
    fs::create_hard_link("outdir/one.mdt", "linked.mdt");
  };
  const std::string longOutdir = test::LongPathTo("outdir");
  const std::string refusedAsSource =
      " would be converted into outdir/one.mdt, which is the source linked.mdt; nothing was "
      "converted\n";
  // Two sources whose outputs, outdir/one.mdt and outdir/データ.mdt, are made one file.
  const std::vector<std::string> twoIntoOne = {"--output-dir", "outdir", "sub/one.mdt",
                                               "データ.mdt"};
  const std::string twoIntoOneRefused =
      "korvane-converter-cli: sub/one.mdt and データ.mdt would both be converted into "
      "outdir/one.mdt, which is also outdir/データ.mdt; nothing was converted\n";
  const std::vector<BatchCase> cases = {
      {"output is a later source",
       linkedSource,
       {"--output-dir", "outdir", "sub/one.mdt", "linked.mdt"},
       2,
       "korvane-converter-cli: sub/one.mdt" + refusedAsSource,
       {{"linked.mdt", BetaFile(2, 2)}, {"outdir/linked.mdt", "<missing>"}}},
      {"output is an earlier source",
       linkedSource,
       {"--output-dir", "outdir", "linked.mdt", "sub/one.mdt"},
       2,
       "korvane-converter-cli: sub/one.mdt" + refusedAsSource,
       {{"linked.mdt", BetaFile(2, 2)}, {"outdir/linked.mdt", "<missing>"}}},
      {"output is another source through a name of over 4096 bytes",
       linkedSource,
       {"--output-dir", longOutdir, "sub/one.mdt", "linked.mdt"},
       2,
       "korvane-converter-cli: sub/one.mdt would be converted into " + longOutdir +
           "/one.mdt, which is the source linked.mdt; nothing was converted\n",
       {{"linked.mdt", BetaFile(2, 2)}, {"outdir/linked.mdt", "<missing>"}}},
      {"two outputs that are one file through a hard link",
       [] {
         fs::create_directory("outdir");
         WriteFile("outdir/one.mdt", "old");
         fs::create_hard_link("outdir/one.mdt", fs::u8path("outdir/データ.mdt"));
       },
       twoIntoOne,
       2,
       twoIntoOneRefused,
       {{"outdir/one.mdt", "old"}}},
#ifndef _WIN32
      {"two outputs that are one file through a symbolic link",
       [] {
         fs::create_directory("outdir");
         WriteFile("outdir/one.mdt", "old");
         fs::create_symlink("one.mdt", fs::u8path("outdir/データ.mdt"));
       },
       twoIntoOne,
       2,
       twoIntoOneRefused,
       {{"outdir/one.mdt", "old"}}},
      // The link leads nowhere until the first conversion creates its file.
      {"two outputs that are one file through a link to a file still to come",
       [] {
         fs::create_directory("outdir");
         fs::create_symlink("one.mdt", fs::u8path("outdir/データ.mdt"));
       },
       twoIntoOne,
       2,
       twoIntoOneRefused,
       {{"outdir/one.mdt", "<missing>"}}},
#endif
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentTempFolder caseFolder;
    MakeSources();
    c.prepare();
    std::ostringstream out;
    std::ostringstream err;

    EXPECT_EQ(c.exitCode, cli::run(c.args, out, err));

    EXPECT_EQ(c.err, err.str());
    for (const auto& [name, contents] : c.files) EXPECT_EQ(contents, ReadFile(name)) << name;
  }
}

#ifdef _WIN32
// The short 8.3 name Windows gives the file `path`, which has a long one;
// "" where it gives none.
std::string ShortNameOf(const std::wstring& path) {
  wchar_t shortPath[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "";
  const std::wstring shortPathText(shortPath, length);
  const std::wstring shortName = shortPathText.substr(shortPathText.find_last_of(L"\\/") + 1);
  if (shortName == path.substr(path.find_last_of(L"\\/") + 1)) return "";
  return std::string(shortName.begin(), shortName.end());  // ASCII
}

// Windows gives a long name a short 8.3 form as well: an output named like
// the short form of another output that exists is that very file.
TEST_F(CliTest, WindowsOutputThatIsTheShortNameOfAnotherIsRefused) {
  fs::create_directory("outdir");
  WriteFile("outdir/longname_source.mdt", "old");
  const std::string shortName = ShortNameOf(L"outdir\\longname_source.mdt");
  if (shortName.empty()) GTEST_SKIP() << "no short names here";
  fs::create_directory("a");
  WriteFile("a/" + shortName, BetaFile(1, 1));
  fs::create_directory("b");
  WriteFile("b/longname_source.mdt", BetaFile(2, 2));
  std::ostringstream out;
  std::ostringstream err;

  EXPECT_EQ(
      cli::ExitUsage,
      cli::run({"--output-dir", "outdir", "a/" + shortName, "b/longname_source.mdt"}, out, err));

  EXPECT_EQ("korvane-converter-cli: a/" + shortName +
                " and b/longname_source.mdt would both be converted into outdir/" + shortName +
                ", which is also outdir/longname_source.mdt; nothing was converted\n",
            err.str());
  EXPECT_EQ("old", ReadFile("outdir/longname_source.mdt"));
}

// An output this batch has written is never replaced by a later file of the
// batch, however the later one's output name reaches it: here through the
// short 8.3 name that the first output gets, which no file had when the
// batch began. That file is refused with a line naming both outputs.
TEST_F(CliTest, WindowsBatchNeverReplacesAnOutputItWroteThroughItsShortName) {
  // The short name is learnt from a file of the same long name in an empty
  // folder, as the output will be the first in its own.
  fs::create_directory("probe");
  WriteFile("probe/longname_first.mdt", "");
  const std::string shortName = ShortNameOf(L"probe\\longname_first.mdt");
  if (shortName.empty()) GTEST_SKIP() << "no short names here";
  fs::create_directory("a");
  WriteFile("a/longname_first.mdt", BetaFile(1, 1));
  fs::create_directory("b");
  WriteFile("b/" + shortName, BetaFile(2, 2));
  std::ostringstream out;
  std::ostringstream err;

  EXPECT_EQ(
      cli::ExitConversionFailed,
      cli::run({"--output-dir", "outdir", "a/longname_first.mdt", "b/" + shortName}, out, err));

  EXPECT_EQ("korvane-converter-cli: outdir/" + shortName +
                ": 書き込みに失敗しました。 (a file that this batch wrote earlier: "
                "outdir/longname_first.mdt)\n",
            err.str());
  EXPECT_EQ(ExpectedReleaseFile(1), ReadFile("outdir/longname_first.mdt"));
}

// Names that Windows takes otherwise than Explorer (a stream, a drive's
// current folder, trailing dots and spaces it drops or, in the \\?\ form,
// keeps, a device), as source and as destination: each is refused with its
// cause before anything is created.
TEST_F(CliTest, WindowsNamesTakenOtherwiseThanByExplorerAreRefused) {
  const std::string stream = "the name has a stream part after \":\"";
  const std::string driveRelative = "no \\ after the drive letter";
  const std::string trailing = "the name ends in a period or a space";
  const std::string device = "it is a Windows device name";
  std::wstring here(MAX_PATH, L'\0');
  here.resize(::GetCurrentDirectoryW(MAX_PATH, &here[0]));
  std::string rawHere;
  ASSERT_TRUE(NarrowExactly(here, &rawHere));
  const struct {
    std::string name;
    std::string cause;
  } cases[] = {
      {"one.mdt:s", stream},
      {"one.mdt::$DATA", stream},
      {"sub/one.mdt:s:$DATA", stream},
      {rawHere.substr(0, 2) + "one.mdt", driveRelative},
      {"one.mdt.", trailing},
      {"one.mdt ", trailing},
      {"\\\\?\\" + rawHere + "\\one.mdt.", trailing},
      {test::LongPathTo("sub") + "/one.mdt ", trailing},
      {"NUL", device},
      {"nul.mdt", device},
      {"CON", device},
      {"sub/COM1", device},
      {"LPT1.mdt", device},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = test::Snapshot(".");
    std::ostringstream out;
    std::ostringstream asSource;
    std::ostringstream asDestination;

    EXPECT_EQ(cli::ExitConversionFailed, cli::run({c.name, "out.mdt"}, out, asSource));
    EXPECT_EQ(cli::ExitConversionFailed, cli::run({"one.mdt", c.name}, out, asDestination));

    EXPECT_EQ(
        "korvane-converter-cli: " + c.name + ": ファイルが読み込みできません。 (" + c.cause + ")\n",
        asSource.str());
    EXPECT_EQ("korvane-converter-cli: " + c.name + ": 書き込みに失敗しました。 (" + c.cause + ")\n",
              asDestination.str());
    EXPECT_EQ(before, test::Snapshot(".")) << "nothing was created";
  }
}

// Runs the built executable, beside this test program's folder, with
// `arguments`; returns its exit code. `whileRunning`, if given, is called
// once the converter has started.
DWORD RunConverter(const std::wstring& arguments, const std::function<void()>& whileRunning = {}) {
  const std::wstring program = test::ConverterProgram();
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return 1000;
  }
  const ScopedHandle thread(process.hThread);
  const ScopedHandle running(process.hProcess);
  if (whileRunning) whileRunning();
  ::WaitForSingleObject(running.get(), INFINITE);
  DWORD exitCode = 1001;
  ::GetExitCodeProcess(running.get(), &exitCode);
  return exitCode;
}

// True when the converter's hidden temporary file for out.mdt exists.
bool TemporaryFileExists() {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(L".out.mdt.korvane-tmp-*", &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

// Windows hands the arguments over in UTF-16: Japanese names must survive.
TEST_F(CliTest, WindowsExecutableTakesJapaneseNames) {
  EXPECT_EQ(0u, RunConverter(L"データ.mdt 変換後.mdt"));
  EXPECT_EQ(ReadFile("変換後.mdt"), ExpectedReleaseFile(2));
  EXPECT_EQ(1u, RunConverter(L"wrong.mdt 出力.mdt"));
  EXPECT_FALSE(test::Exists("出力.mdt"));
}

// A lone surrogate has no UTF-8 form: the argument is refused rather than
// changed into the name of another file.
TEST_F(CliTest, WindowsExecutableRefusesArgumentsThatAreNotValidUtf16) {
  const auto before = test::Snapshot(".");
  EXPECT_EQ(2u, RunConverter(L"one.mdt out\xD800.mdt"));
  EXPECT_EQ(2u, RunConverter(L"x\xDC00.mdt out.mdt"));
  EXPECT_EQ(before, test::Snapshot(".")) << "nothing is converted";
}

// The console tests need a console: under Wine one exists only on a
// terminal, so ctest runs them once more on one (through script), with
// KORVANE_NEEDS_CONSOLE set, where a missing console is a failure.
#define SKIP_WITHOUT_CONSOLE()                                                   \
  if (::GetConsoleOutputCP() == 0) {                                             \
    if (std::getenv("KORVANE_NEEDS_CONSOLE") != nullptr) FAIL() << "no console"; \
    GTEST_SKIP() << "no console";                                                \
  }

// The converter sets the shared console's output code page to UTF-8 for its
// messages and gives the console its own back when it ends.
TEST_F(CliTest, WindowsConsoleGetsItsCodePageBack) {
  SKIP_WITHOUT_CONSOLE();
  const UINT original = ::GetConsoleOutputCP();
  ASSERT_TRUE(::SetConsoleOutputCP(437));
  EXPECT_EQ(0u, RunConverter(L"one.mdt out.mdt"));
  EXPECT_EQ(437u, ::GetConsoleOutputCP());
  EXPECT_EQ(2u, RunConverter(L"one.mdt"));
  EXPECT_EQ(437u, ::GetConsoleOutputCP());
  ::SetConsoleOutputCP(original);
}

// Ctrl-C from the console while a conversion copies removes its temporary
// file and ends the converter as Ctrl-C does (Windows: STATUS_CONTROL_C_EXIT;
// Wine's default handler exits with 0); the destination is as it was.
TEST_F(CliTest, WindowsConsoleInterruptionRemovesTheTemporaryFile) {
  SKIP_WITHOUT_CONSOLE();
  // A sparse source of 200 MB (zero records) keeps the copy going a while.
  const std::int32_t count = 65000;
  WriteFile("big.mdt", BetaFile(count, 0));
  fs::resize_file("big.mdt", 4 + std::uintmax_t{3092} * count);
  WriteFile("out.mdt", "old");
  bool copying = false;
  bool sent = false;

  // The event goes to every process of the console; this one lets it pass.
  const PHANDLER_ROUTINE letPass = [](DWORD) -> BOOL { return TRUE; };
  ::SetConsoleCtrlHandler(letPass, TRUE);
  const DWORD exitCode = RunConverter(L"big.mdt out.mdt", [&] {
    for (int wait = 0; wait < 3000 && !copying; ++wait) {
      ::Sleep(10);
      copying = TemporaryFileExists();
    }
    sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
  ::SetConsoleCtrlHandler(letPass, FALSE);

  ASSERT_TRUE(copying) << "the conversion was not caught while it copied";
  ASSERT_TRUE(sent);
  EXPECT_TRUE(exitCode == static_cast<DWORD>(STATUS_CONTROL_C_EXIT) || exitCode == 0) << exitCode;
  EXPECT_EQ("old", ReadFile("out.mdt"));
  EXPECT_FALSE(TemporaryFileExists()) << "the temporary file was left";
}
// A destination that Windows keeps from being replaced, read-only or held
// open by another program throughout, is left as it was; the line names it
// and says why.
TEST_F(CliTest, WindowsDestinationThatCannotBeReplacedIsNamedWithItsCause) {
  std::unique_ptr<test::ChildProcess> holder;
  struct Case {
    std::string destination;
    std::string cause;
    std::function<void()> keep;     // keeps the destination from being replaced
    std::function<void()> release;  // undoes that
  };
  const Case cases[] = {
      {"readonly.mdt", "the file is read-only",
       [] { ::SetFileAttributesW(L"readonly.mdt", FILE_ATTRIBUTE_READONLY); },
       [] { ::SetFileAttributesW(L"readonly.mdt", FILE_ATTRIBUTE_NORMAL); }},
      {"held.mdt", "another program has the file open",
       [&] {
         // Shares reading only, until told to let go.
         holder = std::make_unique<test::ChildProcess>(test::HelperProgram(), L"hold held.mdt r 0");
         EXPECT_EQ("held", holder->ReadLine());
       },
       [&] {
         holder->EndInput();
         EXPECT_EQ("released", holder->ReadLine());
         holder.reset();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    WriteFile(c.destination, "kept");
    c.keep();
    std::ostringstream out;
    std::ostringstream err;

    const int exitCode = cli::run({"one.mdt", c.destination}, out, err);

    c.release();
    EXPECT_EQ(cli::ExitConversionFailed, exitCode);
    EXPECT_EQ("korvane-converter-cli: " + c.destination + ": 書き込みに失敗しました。 (" + c.cause +
                  ")\n",
              err.str());
    EXPECT_EQ("kept", ReadFile(c.destination));
  }
}

#else
std::string Cli() { return test::ShellQuote(KORVANE_CLI_PATH); }

TEST_F(CliTest, ExecutableReportsThroughItsExitStatus) {
  const auto converted = test::RunInFolder(folder_.path(), Cli() + " one.mdt out.mdt");
  EXPECT_EQ(0, converted.exitCode);
  EXPECT_EQ("", converted.errText);
  EXPECT_EQ(ReadFile("out.mdt"), ExpectedReleaseFile(1));
  const auto refused = test::RunInFolder(folder_.path(), Cli() + " wrong.mdt out2.mdt");
  EXPECT_EQ(1, refused.exitCode);
  EXPECT_EQ(WrongFileLine, refused.errText);
  EXPECT_EQ(2, test::RunInFolder(folder_.path(), Cli()).exitCode);
}

// A missing --output-dir is created as a destination's folder is reached:
// through a link that another user planted in a shared sticky folder (as
// /tmp) it is not created, wherever the link points, whether or not the
// system protects such links itself; through the user's own link it is.
TEST_F(CliTest, OutputFolderIsNotCreatedThroughAnotherUsersLinkInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of other users can only be made as root";
  constexpr uid_t Nobody = 65534;
  struct Case {
    const char* what;
    uid_t linkOwner;
    int exitCode;
    std::string errText;
  };
  const Case cases[] = {
      {"another user's link", Nobody, 1,
       "korvane-converter-cli: shared/planted/new: cannot create the folder "
       "(another user's link in a folder that everyone may write is not followed); nothing was "
       "converted\n"},
      {"the user's own link", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("shared");
    fs::remove_all("private");
    ASSERT_EQ(0, ::mkdir("private", 0700));
    ASSERT_EQ(0, ::mkdir("shared", 0700));
    ASSERT_EQ(0, ::chmod("shared", 01777));
    ASSERT_EQ(0, ::symlink("../private", "shared/planted"));
    ASSERT_EQ(0, ::lchown("shared/planted", c.linkOwner, c.linkOwner));
    std::ostringstream out;
    std::ostringstream err;

    EXPECT_EQ(c.exitCode, cli::run({"--output-dir", "shared/planted/new", "one.mdt"}, out, err));

    EXPECT_EQ(c.errText, err.str());
    EXPECT_EQ(c.exitCode == 0, test::Exists("private/new/one.mdt"));
    if (c.exitCode != 0) {
      EXPECT_FALSE(test::Exists("private/new")) << "created through the link";
    }
  }
}

// Two converters started at once with one missing --output-dir: the other
// one creates the folder after this one found it missing and before it
// creates it (strace stops this one after it looked). The folder that is
// there then serves as well: every file is converted.
TEST_F(CliTest, OutputFolderCreatedMeanwhileByAnotherConverterIsUsed) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";

  const auto run =
      test::RunChangingBetweenCalls(folder_.path(), "-P outdir -e trace=%%stat", "%%stat", 1,
                                    "mkdir outdir", Cli() + " --output-dir outdir one.mdt");

  EXPECT_EQ(0, run.exitCode) << run.errText;
  EXPECT_EQ("", run.errText);
  EXPECT_TRUE(ReadFile("outdir/one.mdt") == ExpectedReleaseFile(1))
      << "outdir/one.mdt is not the output";
}

// The strace options that make the conversion of the sources `names` slow:
// each open of one is delayed by 0.6 s, longer than the progress line waits,
// so that the line is drawn at the conversion's first step whatever the size
// of the reads.
std::string SlowOpenOptions(const std::vector<std::string>& names) {
  std::string options;
  for (const std::string& name : names) options += " -P " + test::ShellQuote(name);
  return options + " -e inject=openat:delay_exit=600000 ";
}

// strace running a command with those options; quiet, as strace would
// otherwise report on standard error how it resolved those names.
std::string SlowOpensOf(const std::vector<std::string>& names) {
  return "strace -f --quiet=attach,exit,path-resolution,personality -o /dev/null -e trace=openat" +
         SlowOpenOptions(names);
}

// A file of a batch that fails while its progress line shows: the line is
// wiped before the failure's line is written, so that the failure starts a
// line of its own. strace slows the open of the source, stops the converter
// at the first drawing of the line, and the source is cut short (or, where
// the converter holds a lease on it, its truncation starts the lease's
// break) before it goes on.
TEST_F(CliTest, FailureInABatchIsWrittenOnceTheProgressLineIsWiped) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  WriteFile("slow.mdt", BetaFile(2000, 2000));
  fs::create_directory("outdir");
  const std::string errFile = folder_.path() + ".stderr";  // where RunInFolder keeps it

  const auto run = test::RunChangingBetweenCalls(
      folder_.path(),
      "-e trace=openat,write -P " + test::ShellQuote(errFile) + SlowOpenOptions({"slow.mdt"}),
      "write", 1, "truncate -s 100 slow.mdt", Cli() + " --progress --output-dir outdir slow.mdt");

  EXPECT_EQ(1, run.exitCode);
  ASSERT_NE(std::string::npos, run.errText.find("\r[1/1] slow.mdt ")) << "no progress line shown";
  const std::size_t lineStart = run.errText.rfind('\r') + 1;
  EXPECT_TRUE(
      test::IsFailureLine(run.errText.substr(lineStart), "slow.mdt", test::DataReadFailedMessage));
}

// The cause is the system's text in the user's language: the C library's
// Japanese one where the user asks for Japanese.
TEST_F(CliTest, SystemErrorIsToldInTheUsersLanguage) {
  if (!fs::exists("/usr/share/locale/ja/LC_MESSAGES/libc.mo")) {
    GTEST_SKIP() << "the C library has no Japanese texts (libc-l10n)";
  }
  const auto run = test::RunInFolder(
      folder_.path(), "LC_ALL=C.UTF-8 LANGUAGE=ja " + Cli() + " missing.mdt out.mdt");

  EXPECT_EQ(1, run.exitCode);
  EXPECT_TRUE(test::IsFailureLine(run.errText, "missing.mdt", test::ReadFailedMessage));
  EXPECT_EQ(std::string::npos, run.errText.find(std::strerror(ENOENT))) << run.errText;
}

// A file that cannot be read is of neither format, with the system's reason;
// root, who reads every file, checks it as another user.
TEST_F(CliTest, CheckOfAnUnreadableFileSaysWhy) {
  const bool asRoot = ::geteuid() == 0;
  if (asRoot && !test::CommandWorks("setpriv --version")) GTEST_SKIP() << "needs setpriv";
  WriteFile("unreadable.mdt", BetaFile(1, 1));
  fs::permissions("unreadable.mdt", fs::perms::none);
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::others_exec);
  const std::string asOther = asRoot ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";

  const auto run =
      test::RunInFolder(folder_.path(), asOther + Cli() + " --check one.mdt unreadable.mdt >&2");

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ(
      "one.mdt: beta 1\nunreadable.mdt: neither (" + std::string(std::strerror(EACCES)) + ")\n",
      run.errText);
}

// The help, the usage errors and the converter's causes speak the user's
// language: Japanese in a Japanese locale, from the catalogue that the build
// compiles beside the program, and English in any other. The outcome's
// message stays Japanese, and --check's keywords English.
TEST_F(CliTest, HelpUsageErrorsAndCausesSpeakTheLocalesLanguage) {
  if (std::setlocale(LC_ALL, "ja_JP.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale ja_JP.UTF-8 (scripts/install-deps test generates it)";
  }
  std::setlocale(LC_ALL, "C");
  struct Case {
    std::string locale;
    std::string args;
    int exitCode;
    std::string start;  // how standard output and error start
  };
  const std::vector<Case> cases = {
      {"ja_JP.UTF-8", "--help", 0, "使用法: korvane-converter-cli SOURCE DESTINATION\n"},
      {"C.UTF-8", "--help", 0, "Usage: korvane-converter-cli SOURCE DESTINATION\n"},
      {"ja_JP.UTF-8", "one.mdt", 2,
       "korvane-converter-cli: 変換後ファイルが指定されていません\n"
       "詳しくは 'korvane-converter-cli --help' を実行してください。\n"},
      {"C.UTF-8", "one.mdt", 2, UsageError("missing destination")},
      {"ja_JP.UTF-8", "--bogus", 2, "korvane-converter-cli: 不明なオプション '--bogus' です\n"},
      {"ja_JP.UTF-8", "missing.mdt out.mdt", 1,
       "korvane-converter-cli: missing.mdt: ファイルが読み込みできません。 ("},
      {"ja_JP.UTF-8", "wrong.mdt out.mdt", 1,
       "korvane-converter-cli: wrong.mdt: ファイルが違います。 "
       "(先頭のレコード数とファイルサイズが合いません)\n"},
      {"C.UTF-8", "wrong.mdt out.mdt", 1, WrongFileLine},
      {"ja_JP.UTF-8", "--check wrong.mdt converted.mdt", 1,
       "wrong.mdt: neither (先頭のレコード数とファイルサイズが合いません)\n"
       "converted.mdt: release 1\n"},
      {"C.UTF-8", "--check sub", 1, "sub: neither (it is a folder)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + c.args);
    const auto run = test::RunInFolder(folder_.path(),
                                       "LC_ALL=" + c.locale + " " + Cli() + " " + c.args + " >&2");
    EXPECT_EQ(c.exitCode, run.exitCode);
    EXPECT_EQ(c.start, run.errText.substr(0, c.start.size())) << run.errText;
  }
}

// Started with standard input, output and error closed, the converter's own
// files would take their numbers, and the progress line go into the new
// file: the output is exactly the release file, and nothing else is written.
TEST_F(CliTest, ClosedStandardStreamsReceiveNothingOfTheOutput) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  WriteFile("slow.mdt", BetaFile(600, 600));
  const auto before = test::Snapshot(".");
  const auto run = test::RunInFolder(
      folder_.path(),
      SlowOpensOf({"slow.mdt"}) + "sh -c " +
          test::ShellQuote("exec " + Cli() + " --progress slow.mdt out.mdt <&- >&- 2>&-"));
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("", run.errText);
  EXPECT_EQ(ExpectedReleaseFile(600), ReadFile("out.mdt"));
  auto after = test::Snapshot(".");
  after.erase("out.mdt");
  EXPECT_EQ(before, after) << "nothing else was written";
}

// A conversion made slow (strace delays each open of a source by 0.6 s,
// longer than the line waits, whatever the size of the reads) shows one
// progress line on a terminal (a pseudo-terminal made by script), wiped at
// the end; without a terminal its output is exactly that of a plain run.
TEST_F(CliTest, SlowConversionShowsProgressOnlyOnATerminal) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  WriteFile("slow.mdt", BetaFile(600, 600));
  WriteFile("slow2.mdt", BetaFile(600, 600));
  const std::string wiping = "slow\x1b[2K.mdt";  // erases the line it is shown on
  WriteFile(wiping, BetaFile(600, 600));
  fs::create_directory("outdir");
  const std::string slow = SlowOpensOf({"slow.mdt", "slow2.mdt", wiping}) + Cli();
  const auto onTerminal = [](const std::string& command) {
    return "script -qec " + test::ShellQuote(command) + " terminal.log";
  };
  struct Case {
    std::string what;
    std::string command;
    std::string shown;  // a part of the line that must show, or "" for none
    bool terminal;
  };
  const Case cases[] = {
      {"terminal", onTerminal(slow + " slow.mdt out.mdt"), "slow.mdt ", true},
      {"terminal, several files", onTerminal(slow + " --output-dir outdir slow.mdt slow2.mdt"),
       "[2/2] slow2.mdt ", true},
      {"terminal, a name that would drive it",
       onTerminal(slow + " " + test::ShellQuote(wiping) + " out.mdt"), cli::ShownName(wiping) + " ",
       true},
      {"terminal, --progress then --no-progress",
       onTerminal(slow + " --progress --no-progress slow.mdt out.mdt"), "", true},
      {"no terminal", slow + " slow.mdt out.mdt", "", false},
      {"no terminal, --no-progress then --progress",
       slow + " --no-progress --progress slow.mdt out.mdt", "slow.mdt ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("out.mdt");
    std::remove("outdir/slow2.mdt");
    std::remove("terminal.log");

    const auto run = test::RunInFolder(folder_.path(), c.command);

    EXPECT_EQ(0, run.exitCode) << run.errText;
    const std::string shown = c.terminal ? ReadFile("terminal.log") : run.errText;
    if (c.shown.empty()) {
      if (c.terminal) {
        EXPECT_EQ(std::string::npos, shown.find('%')) << shown;
      } else {
        EXPECT_EQ("", shown);
      }
      continue;
    }
    // The line is drawn over itself with carriage returns, then blanked.
    const std::size_t first = shown.find("\r" + c.shown);
    ASSERT_NE(std::string::npos, first) << shown;
    EXPECT_NE(std::string::npos, shown.find(" MiB/s  ", first)) << shown;
    EXPECT_NE(std::string::npos, shown.find(" left", first)) << shown;
    const std::size_t blank = shown.rfind("\r ");
    ASSERT_NE(std::string::npos, blank) << shown;
    const std::size_t blankEnd = shown.find_first_not_of(' ', blank + 1);
    ASSERT_NE(std::string::npos, blankEnd) << shown;
    EXPECT_EQ('\r', shown[blankEnd]) << "the line is wiped at the end";
    EXPECT_EQ(std::string::npos, shown.substr(first, blankEnd - first).find('\n'))
        << "one line, never a new one";
    // (The log's first line tells the command, with its own names.)
    EXPECT_EQ(std::string::npos, shown.find('\x1b', first)) << "no escape sequence reaches it";
    const std::string output = c.what == "terminal, several files" ? "outdir/slow2.mdt" : "out.mdt";
    EXPECT_EQ(ReadFile(output), ExpectedReleaseFile(600));
  }
}

// The progress line is read by a person: in a Japanese locale its words are
// Japanese, the time left and the saving phase alike; in any other, English.
TEST_F(CliTest, SlowConversionShowsProgressInTheLocalesLanguage) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  if (std::setlocale(LC_ALL, "ja_JP.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale ja_JP.UTF-8 (scripts/install-deps test generates it)";
  }
  std::setlocale(LC_ALL, "C");
  WriteFile("slow.mdt", BetaFile(600, 600));
  struct Case {
    std::string locale;
    std::string timeLeft;
    std::string saving;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", "  残り ", "slow.mdt  ディスクに保存中..."},
      {"C.UTF-8", " left", "slow.mdt  saving to disk..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    std::remove("out.mdt");

    const auto run =
        test::RunInFolder(folder_.path(), "LC_ALL=" + c.locale + " " + SlowOpensOf({"slow.mdt"}) +
                                              Cli() + " --progress slow.mdt out.mdt");

    EXPECT_EQ(0, run.exitCode) << run.errText;
    const std::size_t drawn = run.errText.find(c.timeLeft);
    EXPECT_NE(std::string::npos, drawn) << run.errText;
    EXPECT_NE(std::string::npos, run.errText.find("\r" + c.saving, drawn)) << run.errText;
  }
}

// A conversion whose file is synced slowly (strace delays the first sync
// by 1.5 s, longer than the line waits) says so on its progress line while
// it waits, although its copy ended before the line was due; so does a
// batch, whose last group is synced with nothing left to convert. The
// line is wiped at the end.
TEST_F(CliTest, SlowConversionSaysItSavesWhileItsFileIsSynced) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  WriteFile("a.mdt", BetaFile(3, 3));
  WriteFile("b.mdt", BetaFile(3, 3));
  const std::string slowSync =
      "strace -f --quiet=attach,exit,path-resolution,personality -o /dev/null "
      "-e trace=fsync,syncfs -e inject=fsync,syncfs:delay_exit=1500000:when=1 " +
      Cli();
  const struct {
    const char* what;
    std::string arguments;
    std::string shown;
  } cases[] = {
      {"one file", " a.mdt out.mdt", "\ra.mdt  saving to disk..."},
      {"a batch", " --output-dir outdir a.mdt b.mdt", "\rsaving 2 files to disk..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("terminal.log");

    const auto run = test::RunInFolder(
        folder_.path(),
        "script -qec " + test::ShellQuote(slowSync + c.arguments) + " terminal.log");

    EXPECT_EQ(0, run.exitCode) << run.errText;
    const std::string shown = ReadFile("terminal.log");
    const std::size_t line = shown.find(c.shown);
    ASSERT_NE(std::string::npos, line) << shown;
    EXPECT_EQ(std::string::npos, shown.find('%', line)) << "no figures after it: " << shown;
    const std::size_t wiped = shown.find("\r" + std::string(c.shown.size() - 1, ' ') + "\r", line);
    EXPECT_NE(std::string::npos, wiped) << "the line is wiped at the end: " << shown;
  }
  EXPECT_EQ(ReadFile("out.mdt"), ExpectedReleaseFile(3));
  EXPECT_EQ(ReadFile("outdir/b.mdt"), ExpectedReleaseFile(3));
}

// Interrupted while its progress line shows on a terminal, the converter
// wipes the line and ends it before it ends by the signal, so that the
// shell's prompt starts on a line of its own. strace delays the opening of
// the source past the time the line waits for, so that the line is drawn at
// once, slows each read of it, and sends SIGINT at the next write to the
// terminal (a new drawing, or the wiping at the end), before that write is
// made.
TEST_F(CliTest, InterruptionEndsTheProgressLine) {
  if (!test::CommandWorks("strace -V")) GTEST_SKIP() << "strace is not installed";
  WriteFile("slow.mdt", BetaFile(600, 600));
  WriteFile("out.mdt", "old");
  const std::string converter =
      "strace -qqq -o /dev/null -P slow.mdt -P \"$(tty)\" -e trace=openat,read,write "
      "-e inject=openat:delay_exit=600000 -e inject=read:delay_exit=200000 "
      "-e inject=write:signal=INT:when=2 " +
      Cli() + " slow.mdt out.mdt";

  const auto run = test::RunInFolder(
      folder_.path(),
      "script -qfec " + test::ShellQuote("sh -c " + test::ShellQuote(converter)) + " terminal.log");

  EXPECT_EQ(128 + SIGINT, run.exitCode) << run.errText;
  const std::string shown = ReadFile("terminal.log");
  const std::size_t drawn = shown.rfind(" left");
  ASSERT_NE(std::string::npos, drawn) << "no progress line was drawn:\n" << shown;
  // "\r", blanks over the line and over the "^C" that a terminal echoes
  // after it, "\r", and the line break (the terminal shows "\n" as "\r\n").
  const std::size_t lineStart = shown.rfind('\r', drawn) + 1;
  const std::size_t lineWidth = drawn + std::string(" left").size() - lineStart;
  const std::size_t wiped = shown.find("\r ", drawn);
  ASSERT_NE(std::string::npos, wiped) << shown;
  const std::size_t blanksEnd = shown.find_first_not_of(' ', wiped + 1);
  ASSERT_NE(std::string::npos, blanksEnd) << shown;
  EXPECT_GE(blanksEnd - (wiped + 1), lineWidth + std::string("^C").size()) << shown;
  EXPECT_EQ("\r\r\n", shown.substr(blanksEnd, 3)) << shown;
  // Stopped while it copies, or (if the copy ended first) just after.
  const Bytes destination = ReadFile("out.mdt");
  EXPECT_TRUE(destination == "old" || destination == ExpectedReleaseFile(600));
  for (const auto& entry : test::Snapshot(".")) {
    EXPECT_EQ(std::string::npos, entry.first.find(".korvane-tmp-")) << "a temporary file was left";
  }
}

// A batch of many groups, every seventh source a wrong file, also under a
// limit on open files that leaves room for only a few waiting files: every
// good source is converted, and the failures are reported in the order of
// the sources.
TEST_F(CliTest, BatchOfManyGroupsConvertsEverySourceAndReportsFailuresInOrder) {
  constexpr int Sources = 150;
  fs::create_directory("many");
  std::string names;
  std::string failures;
  for (int i = 0; i < Sources; ++i) {
    const std::string name = "many/" + std::to_string(i) + ".mdt";
    const bool wrong = i % 7 == 3;
    WriteFile(name, wrong ? BetaFile(5, 1) : BetaFile(1, 1));
    names += " " + name;
    if (wrong) {
      failures +=
          "korvane-converter-cli: " + name +
          ": ファイルが違います。 (the record count at its start does not match the file size)\n";
    }
  }
  for (const char* limit : {"", "ulimit -n 40 && "}) {
    SCOPED_TRACE(limit);
    fs::remove_all("outdir");
    fs::create_directory("outdir");
    const auto run =
        test::RunInFolder(folder_.path(), limit + Cli() + " --output-dir outdir" + names);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(failures, run.errText);
    for (int i = 0; i < Sources; ++i) {
      const std::string output = "outdir/" + std::to_string(i) + ".mdt";
      EXPECT_EQ(ReadFile(output), i % 7 == 3 ? "<missing>" : ExpectedReleaseFile(1)) << output;
    }
  }
}

// The outputs of one batch, in one folder that is walked once for all of
// them, each as one conversion would leave it: under umask 027 a new output
// gets 0640, a replaced one keeps its mode, and an output that is a link to
// a file in another folder stays a link while that file is replaced.
TEST_F(CliTest, BatchOutputsInOneFolderEachGetWhatOneConversionGives) {
  fs::create_directory("outdir");
  fs::create_directory("elsewhere");
  WriteFile("outdir/one.mdt", "old");
  ASSERT_EQ(0, ::chmod("outdir/one.mdt", 0604));
  WriteFile("elsewhere/target.mdt", "old target");
  ASSERT_EQ(0, ::chmod("elsewhere/target.mdt", 0600));
  fs::create_symlink("../elsewhere/target.mdt", "outdir/-dash.mdt");

  const auto run =
      test::RunInFolder(folder_.path(), "umask 027 && " + Cli() +
                                            " --output-dir outdir one.mdt データ.mdt ./-dash.mdt");

  ASSERT_EQ(0, run.exitCode) << run.errText;
  const auto modeOf = [](const char* name) {
    struct stat status {};
    return ::stat(name, &status) == 0 ? status.st_mode & 07777 : 07777;
  };
  EXPECT_EQ(ExpectedReleaseFile(1), ReadFile("outdir/one.mdt"));
  EXPECT_EQ(0604u, modeOf("outdir/one.mdt"));
  EXPECT_EQ(ExpectedReleaseFile(2), ReadFile("outdir/データ.mdt"));
  EXPECT_EQ(0640u, modeOf("outdir/データ.mdt"));
  EXPECT_TRUE(fs::is_symlink("outdir/-dash.mdt"));
  EXPECT_EQ(ExpectedReleaseFile(2), ReadFile("elsewhere/target.mdt"));
  EXPECT_EQ(0600u, modeOf("elsewhere/target.mdt"));
}
#endif

}  // namespace
}  // namespace korvane
