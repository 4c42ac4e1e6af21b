#include "conversion/convert_data_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "conversion/data_file_format.h"
#include "conversion/platform_file.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::Snapshot;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;

// Runs each test inside a fresh folder, so that names are relative to the
// current directory, as a user types them.
class ConvertDataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildHeaderTemplate();
    previous_ = fs::current_path();
    fs::current_path(fs::u8path(folder_.path()));
  }
  void TearDown() override { fs::current_path(previous_); }

  TempFolder folder_;
  fs::path previous_;
};

TEST_F(ConvertDataFileTest, CopiesEveryRecordBehindTheReleaseHeader) {
  // One destination converted to again and again: each conversion replaces the
  // last one's output, also with a shorter file, and stores its own count.
  for (int records : {3, 0, 1, 7}) {
    SCOPED_TRACE(records);
    WriteFile("in.mdt", BetaFile(records, records));

    ASSERT_EQ(ConvertOk, ConvertDataFile("in.mdt", "out.mdt"));

    EXPECT_EQ(ReadFile("out.mdt"), ExpectedReleaseFile(records));
    EXPECT_EQ(ReadFile("in.mdt"), BetaFile(records, records));
  }
}

struct RefusedCase {
  const char* what;
  std::function<void()> prepare;  // makes the files inside the current folder
  std::string source;
  std::string destination;
  ConvertResult expected;
};

void Make(const char* name, const Bytes& contents) { WriteFile(name, contents); }
void MakeWellFormed() { Make("in.mdt", BetaFile(2, 2)); }

// Every input or output that cannot give a release file gets its outcome and
// leaves the folder exactly as it was: nothing created, emptied or removed.
TEST_F(ConvertDataFileTest, RefusesBadInputAndOutputWithoutTouchingAnyFile) {
  const std::vector<RefusedCase> cases = {
      {"two empty names", [] {}, "", "", SameFileName},
      {"identical names", MakeWellFormed, "in.mdt", "in.mdt", SameFileName},
      {"same file through ./", MakeWellFormed, "in.mdt", "./in.mdt", SameFileName},
      {"same file through ../",
       [] {
         MakeWellFormed();
         fs::create_directory("sub");
       },
       "in.mdt", "sub/../in.mdt", SameFileName},
      {"same file through a hard link",
       [] {
         MakeWellFormed();
         fs::create_hard_link("in.mdt", "hard.mdt");
       },
       "hard.mdt", "in.mdt", SameFileName},
      {"empty source name", [] {}, "", "out.mdt", ReadFailed},
      {"missing source", [] {}, "missing.mdt", "out.mdt", ReadFailed},
      {"empty source file", [] { Make("in.mdt", ""); }, "in.mdt", "out.mdt", ReadFailed},
      {"1-byte source", [] { Make("in.mdt", "\x01"); }, "in.mdt", "out.mdt", ReadFailed},
      {"3-byte source", [] { Make("in.mdt", Bytes(3, '\0')); }, "in.mdt", "out.mdt", ReadFailed},
      {"source is a folder", [] { fs::create_directory("in.mdt"); }, "in.mdt", "out.mdt",
       ReadFailed},
      {"one byte too many", [] { Make("in.mdt", BetaFile(2, 2) + "x"); }, "in.mdt", "out.mdt",
       WrongFile},
      {"one byte too few", [] { Make("in.mdt", BetaFile(2, 2).substr(1)); }, "in.mdt", "out.mdt",
       WrongFile},
      {"count says more records", [] { Make("in.mdt", BetaFile(3, 2)); }, "in.mdt", "out.mdt",
       WrongFile},
      {"negative count", [] { Make("in.mdt", BetaFile(-1, 0)); }, "in.mdt", "out.mdt", WrongFile},
      {"most negative count", [] { Make("in.mdt", BetaFile(INT32_MIN, 1)); }, "in.mdt", "out.mdt",
       WrongFile},
      // 3092 * (2^30 + 3) wraps to 3 * 3092 in 32 bits: the check must not.
      {"count that wraps in 32 bits", [] { Make("in.mdt", BetaFile((1 << 30) + 3, 3)); }, "in.mdt",
       "out.mdt", WrongFile},
      {"empty destination name", MakeWellFormed, "in.mdt", "", WriteFailed},
      {"destination folder missing", MakeWellFormed, "in.mdt", "nowhere/out.mdt", WriteFailed},
      {"destination names a folder",
       [] {
         MakeWellFormed();
         fs::create_directory("out.mdt");
       },
       "in.mdt", "out.mdt", WriteFailed},
      {"destination ends in a separator", MakeWellFormed, "in.mdt", "out/", WriteFailed},
      {"destination under a regular file",
       [] {
         MakeWellFormed();
         Make("file", "x");
       },
       "in.mdt", "file/out.mdt", WriteFailed},
#ifndef _WIN32
      // Symbolic links and FIFOs as POSIX systems have them.
      {"same file through a symbolic link",
       [] {
         MakeWellFormed();
         fs::create_symlink("in.mdt", "link.mdt");
       },
       "in.mdt", "link.mdt", SameFileName},
      {"source is a FIFO", [] { ::mkfifo("in.mdt", 0666); }, "in.mdt", "out.mdt", ReadFailed},
      {"destination is a FIFO",
       [] {
         MakeWellFormed();
         ::mkfifo("out.mdt", 0666);
       },
       "in.mdt", "out.mdt", WriteFailed},
      {"destination is a cyclic link",
       [] {
         MakeWellFormed();
         fs::create_symlink("b", "a");
         fs::create_symlink("a", "b");
       },
       "in.mdt", "a", WriteFailed},
      {"destination links to a folder",
       [] {
         MakeWellFormed();
         fs::create_directory("d");
         fs::create_symlink("d", "out.mdt");
       },
       "in.mdt", "out.mdt", WriteFailed},
#endif
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder caseFolder;
    fs::current_path(fs::u8path(caseFolder.path()));
    c.prepare();
    const auto before = Snapshot(".");

    EXPECT_EQ(c.expected, ConvertDataFile(c.source, c.destination));

    EXPECT_EQ(before, Snapshot("."));
    fs::current_path(fs::u8path(folder_.path()));
  }
}

// Odd but valid names convert, also when the destination's name fills the
// file system's limit and leaves no room for a longer temporary name: both
// into a new file and over the file converted before.
TEST_F(ConvertDataFileTest, ConvertsUnderOddNames) {
  std::string japaneseLimit;
  for (int i = 0; i < 85; ++i) japaneseLimit += "変";  // 85 x 3 = 255 bytes
  std::vector<std::string> names = {
      "with space.mdt", "変換後.mdt", "-leading-dash.mdt", std::string(255, 'a'), japaneseLimit,
  };
#ifndef _WIN32
  names.push_back("new\nline.mdt");  // not a valid name on Windows
#endif
  WriteFile("in.mdt", BetaFile(3, 3));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    for (const char* destination : {"new", "replaced"}) {
      SCOPED_TRACE(destination);
      ASSERT_EQ(ConvertOk, ConvertDataFile("in.mdt", name));
      EXPECT_EQ(ReadFile(name), ExpectedReleaseFile(3));
      EXPECT_EQ(2u, Snapshot(".").size());  // the source and the output alone
    }
    fs::remove(fs::u8path(name));
    EXPECT_EQ(1u, Snapshot(".").size());  // the source alone
  }
}

// Enough records for the observer to be told several times in between.
constexpr int ManyRecords = 3 * static_cast<int>(ProgressStepBytes / RecordSize) + 100;
constexpr std::int64_t ManyRecordsTotal = 512 + std::int64_t{3092} * ManyRecords;

struct ProgressCall {
  std::int64_t done;
  std::int64_t total;
  std::chrono::steady_clock::time_point at;
};

// The observer is told 0 first and the whole length last, with rising
// figures in between, each after a step of bytes or of time; the file is the
// same as without an observer.
TEST_F(ConvertDataFileTest, TellsTheObserverHowFarItGot) {
  WriteFile("in.mdt", BetaFile(ManyRecords, ManyRecords));
  std::vector<ProgressCall> calls;
  const auto record = [&](std::int64_t done, std::int64_t total) {
    calls.push_back({done, total, std::chrono::steady_clock::now()});
    return true;
  };

  ASSERT_EQ(ConvertOk, ConvertDataFile("in.mdt", "out.mdt", record));

  EXPECT_EQ(ReadFile("out.mdt"), ExpectedReleaseFile(ManyRecords));
  ASSERT_GE(calls.size(), 5u) << "0, three steps of 4 MiB and the end";
  EXPECT_EQ(0, calls.front().done);
  EXPECT_EQ(ManyRecordsTotal, calls.back().done);
  for (std::size_t i = 1; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ManyRecordsTotal, calls[i].total);
    EXPECT_LT(calls[i - 1].done, calls[i].done);
    EXPECT_LE(calls[i].done - calls[i - 1].done, ProgressStepBytes + std::int64_t{RecordSize});
    if (i + 1 == calls.size()) continue;  // the end is always told
    const bool byteStep = calls[i].done - calls[i - 1].done >= ProgressStepBytes;
    const bool timeStep =
        calls[i].at - calls[i - 1].at >= std::chrono::milliseconds(ProgressStepMilliseconds);
    EXPECT_TRUE(byteStep || timeStep) << "told more often than needed";
  }

  // An empty source is told its start and its end; a refused one nothing.
  calls.clear();
  WriteFile("empty.mdt", BetaFile(0, 0));
  ASSERT_EQ(ConvertOk, ConvertDataFile("empty.mdt", "out.mdt", record));
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(0, calls[0].done);
  EXPECT_EQ(512, calls[1].done);
  calls.clear();
  WriteFile("wrong.mdt", BetaFile(2, 1));
  EXPECT_EQ(WrongFile, ConvertDataFile("wrong.mdt", "out.mdt", record));
  EXPECT_TRUE(calls.empty());
}

// Stopping at any call, over a new or an existing destination, leaves the
// folder exactly as it was: the old file or none, and no temporary file.
TEST_F(ConvertDataFileTest, StoppingLeavesEverythingAsItWas) {
  WriteFile("in.mdt", BetaFile(ManyRecords, ManyRecords));
  struct StopCase {
    const char* what;
    std::function<bool(std::int64_t done, std::int64_t total)> stopsAt;
  };
  const StopCase stops[] = {
      {"at the first call", [](std::int64_t done, std::int64_t) { return done == 0; }},
      {"in the middle",
       [](std::int64_t done, std::int64_t total) { return done > 0 && done >= total / 2; }},
      {"at the last call", [](std::int64_t done, std::int64_t total) { return done == total; }},
  };
  for (const bool destinationExists : {false, true}) {
    for (const StopCase& stop : stops) {
      SCOPED_TRACE(std::string(stop.what) + (destinationExists ? ", old file" : ", no file"));
      fs::remove("out.mdt");
      if (destinationExists) WriteFile("out.mdt", "the old destination");
      const auto before = Snapshot(".");
      int callsAfterStop = 0;
      bool stopped = false;
      const auto observer = [&](std::int64_t done, std::int64_t total) {
        if (stopped) ++callsAfterStop;
        stopped = stopped || stop.stopsAt(done, total);
        return !stopped;
      };

      EXPECT_EQ(ConvertCancelled, ConvertDataFile("in.mdt", "out.mdt", observer));

      EXPECT_TRUE(stopped);
      EXPECT_EQ(0, callsAfterStop);
      EXPECT_EQ(before, Snapshot("."));
    }
  }
}

// A destination that did not exist when the conversion started but does
// when the finished file is put in place belongs to someone else: it is not
// replaced, and nothing of the conversion is left.
TEST_F(ConvertDataFileTest, FileAppearingUnderTheNewNameMeanwhileIsNotReplaced) {
  const std::string destination = "new.mdt";
  ReplacementFile output;
  ASSERT_TRUE(output.Open(destination));
  ASSERT_EQ(1u, std::fwrite("new", 3, 1, output.stream()));
  WriteFile(destination, "newcomer");

  EXPECT_FALSE(output.Commit());

  EXPECT_EQ("newcomer", ReadFile(destination));
  EXPECT_EQ(1u, Snapshot(".").size()) << "a stray file was left";
}

TEST(ReportText, GivesEachOutcomeItsMessageCaptionAndIcon) {
  struct Case {
    ConvertResult result;
    std::string text;
    unsigned flags;
  };
  const Case cases[] = {
      {ConvertOk, "変換完了しました。", 0x40},
      {SameFileName, "変換前後のファイル名が同じため、変換できません。", 0x30},
      {ReadFailed, "ファイルが読み込みできません。", 0x30},
      {WrongFile, "ファイルが違います。", 0x30},
      {DataReadFailed, "データ部が読み込みできません。", 0x30},
      {WriteFailed, "書き込みに失敗しました。", 0x30},
      {ConvertCancelled, "変換を中止しました。", 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ConvertReport report = ReportText(c.result);
    EXPECT_EQ(c.text, report.text);
    EXPECT_STREQ("コルヴァネβ版ファイル変換", report.caption);
    EXPECT_EQ(c.flags, report.flags);
  }
}

// A source of 2 GiB and more: lengths and the count check are 64-bit. The
// source is sparse, so it costs no disk space; the output is real.
TEST_F(ConvertDataFileTest, ConvertsASourceOfTwoGibibytesAndMore) {
  const std::int32_t count = 694530;  // 4 + 3092 * count > 2^31
  const std::int64_t length = 4 + std::int64_t{3092} * count;
  ASSERT_GT(length, std::int64_t{1} << 31);
  WriteFile("big.mdt", BetaFile(count, 0));
  fs::resize_file("big.mdt", static_cast<std::uintmax_t>(length));
  ASSERT_EQ(length, GetFileLength("big.mdt"));

  ASSERT_EQ(ConvertOk, ConvertDataFile("big.mdt", "out.mdt"));

  EXPECT_EQ(static_cast<std::uintmax_t>(512 + length - 4), fs::file_size("out.mdt"));
  EXPECT_EQ(ReadFile("out.mdt", 512), test::ExpectedReleaseHeader(count));
}

}  // namespace
}  // namespace korvane
