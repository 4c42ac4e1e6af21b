#include "conversion/convert_data_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "conversion/convert_batch.h"
#include "conversion/data_file_format.h"
#include "conversion/replacement_file.h"
#include "conversion/source_file.h"
#include "support/fresh_folder_test.h"
#include "support/test_files.h"
#include "translation/translation.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::Bytes;
using test::CurrentTempFolder;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::Snapshot;
using test::WriteFile;
namespace fs = std::filesystem;

class ConvertDataFileTest : public test::FreshFolderTest {
 protected:
  void SetUp() override { BuildHeaderTemplate(); }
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

// The cause a failure is to give: the file, the step, and the refusal or the
// system's error as each platform numbers it (AnyWindowsError: any).
struct ExpectedCause {
  FailedFile file;
  FailedStep step;
  Refusal refusal;
  int posixError;
  std::uint32_t windowsError;
};
ExpectedCause Refused(FailedFile file, FailedStep step, Refusal refusal) {
  return {file, step, refusal, 0, 0};
}
ExpectedCause SystemError(FailedFile file, FailedStep step, int posixError,
                          std::uint32_t windowsError) {
  return {file, step, Refusal::None, posixError, windowsError};
}
constexpr std::uint32_t AnyWindowsError = 0;
constexpr std::uint32_t WindowsFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t WindowsPathNotFound = 3;   // ERROR_PATH_NOT_FOUND
constexpr std::uint32_t WindowsAccessDenied = 5;   // ERROR_ACCESS_DENIED
constexpr std::uint32_t WindowsInvalidName = 123;  // ERROR_INVALID_NAME

void ExpectCause(const ExpectedCause& expected, const FailureCause& cause) {
  EXPECT_EQ(expected.file, cause.file);
  EXPECT_EQ(expected.step, cause.step);
  if (expected.refusal != Refusal::None) {
    EXPECT_EQ(CauseKind::Refusal, cause.kind);
    EXPECT_EQ(expected.refusal, cause.refusal);
    return;
  }
#ifdef _WIN32
  EXPECT_EQ(CauseKind::WindowsError, cause.kind);
  if (expected.windowsError != AnyWindowsError) {
    EXPECT_EQ(expected.windowsError, cause.windowsError);
  }
#else
  EXPECT_EQ(CauseKind::Errno, cause.kind);
  EXPECT_EQ(expected.posixError, cause.errorNumber) << FailureCauseText(cause, nullptr);
#endif
}

struct RefusedCase {
  const char* what;
  std::function<void()> prepare;  // makes the files inside the current folder
  std::string source;
  std::string destination;
  ConvertResult expected;
  ExpectedCause cause;
};

void Make(const char* name, const Bytes& contents) { WriteFile(name, contents); }
void MakeWellFormed() { Make("in.mdt", BetaFile(2, 2)); }

// Every input or output that cannot give a release file gets its outcome and
// leaves the folder exactly as it was: nothing created, emptied or removed.
TEST_F(ConvertDataFileTest, RefusesBadInputAndOutputWithoutTouchingAnyFile) {
  const std::vector<RefusedCase> cases = {
      {"two empty names", [] {}, "", "", SameFileName,
       Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameName)},
      {"identical names", MakeWellFormed, "in.mdt", "in.mdt", SameFileName,
       Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameName)},
      {"same file through ./", MakeWellFormed, "in.mdt", "./in.mdt", SameFileName,
       Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameFile)},
      {"same file through ../",
       [] {
         MakeWellFormed();
         fs::create_directory("sub");
       },
       "in.mdt", "sub/../in.mdt", SameFileName,
       Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameFile)},
      {"same file through a hard link",
       [] {
         MakeWellFormed();
         fs::create_hard_link("in.mdt", "hard.mdt");
       },
       "hard.mdt", "in.mdt", SameFileName,
       Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameFile)},
      // Longer than any path the system takes in one piece (4096 bytes).
      {"same file through a name of over 4096 bytes", MakeWellFormed, "in.mdt",
       test::LongPathTo("in.mdt"), SameFileName,
       Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameFile)},
      {"empty source name", [] {}, "", "out.mdt", ReadFailed,
       SystemError(FailedFile::Source, FailedStep::Open, ENOENT, WindowsInvalidName)},
      {"missing source", [] {}, "missing.mdt", "out.mdt", ReadFailed,
       SystemError(FailedFile::Source, FailedStep::Open, ENOENT, WindowsFileNotFound)},
      {"empty source file", [] { Make("in.mdt", ""); }, "in.mdt", "out.mdt", ReadFailed,
       Refused(FailedFile::Source, FailedStep::Measure, Refusal::SourceTooShort)},
      {"1-byte source", [] { Make("in.mdt", "\x01"); }, "in.mdt", "out.mdt", ReadFailed,
       Refused(FailedFile::Source, FailedStep::Measure, Refusal::SourceTooShort)},
      {"3-byte source", [] { Make("in.mdt", Bytes(3, '\0')); }, "in.mdt", "out.mdt", ReadFailed,
       Refused(FailedFile::Source, FailedStep::Measure, Refusal::SourceTooShort)},
      {"source is a folder", [] { fs::create_directory("in.mdt"); }, "in.mdt", "out.mdt",
       ReadFailed, Refused(FailedFile::Source, FailedStep::Open, Refusal::IsFolder)},
      {"one byte too many", [] { Make("in.mdt", BetaFile(2, 2) + "x"); }, "in.mdt", "out.mdt",
       WrongFile, Refused(FailedFile::Source, FailedStep::Check, Refusal::CountMismatch)},
      {"one byte too few", [] { Make("in.mdt", BetaFile(2, 2).substr(1)); }, "in.mdt", "out.mdt",
       WrongFile, Refused(FailedFile::Source, FailedStep::Check, Refusal::CountMismatch)},
      {"count says more records", [] { Make("in.mdt", BetaFile(3, 2)); }, "in.mdt", "out.mdt",
       WrongFile, Refused(FailedFile::Source, FailedStep::Check, Refusal::CountMismatch)},
      {"already a release file", [] { Make("in.mdt", ExpectedReleaseFile(2)); }, "in.mdt",
       "out.mdt", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::AlreadyRelease)},
      {"release file without records", [] { Make("in.mdt", ExpectedReleaseFile(0)); }, "in.mdt",
       "out.mdt", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::AlreadyRelease)},
      {"damaged release file", [] { Make("in.mdt", ExpectedReleaseFile(2) + "x"); }, "in.mdt",
       "out.mdt", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::DamagedRelease)},
      {"release signature in a short file",
       [] { Make("in.mdt", ExpectedReleaseFile(0).substr(0, 20)); }, "in.mdt", "out.mdt", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::DamagedRelease)},
      {"negative count", [] { Make("in.mdt", BetaFile(-1, 0)); }, "in.mdt", "out.mdt", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::CountMismatch)},
      {"most negative count", [] { Make("in.mdt", BetaFile(INT32_MIN, 1)); }, "in.mdt", "out.mdt",
       WrongFile, Refused(FailedFile::Source, FailedStep::Check, Refusal::CountMismatch)},
      // 3092 * (2^30 + 3) wraps to 3 * 3092 in 32 bits: the check must not.
      {"count that wraps in 32 bits", [] { Make("in.mdt", BetaFile((1 << 30) + 3, 3)); }, "in.mdt",
       "out.mdt", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::CountMismatch)},
      {"empty destination name", MakeWellFormed, "in.mdt", "", WriteFailed,
       SystemError(FailedFile::Destination, FailedStep::Resolve, ENOENT, WindowsPathNotFound)},
      {"destination folder missing", MakeWellFormed, "in.mdt", "nowhere/out.mdt", WriteFailed,
       SystemError(FailedFile::Destination, FailedStep::Resolve, ENOENT, WindowsPathNotFound)},
      {"destination names a folder",
       [] {
         MakeWellFormed();
         fs::create_directory("out.mdt");
       },
       "in.mdt", "out.mdt", WriteFailed,
       Refused(FailedFile::Destination, FailedStep::Resolve, Refusal::IsFolder)},
      {"destination ends in a separator", MakeWellFormed, "in.mdt", "out/", WriteFailed,
       SystemError(FailedFile::Destination, FailedStep::Resolve, ENOENT, AnyWindowsError)},
      {"destination under a regular file",
       [] {
         MakeWellFormed();
         Make("file", "x");
       },
       "in.mdt", "file/out.mdt", WriteFailed,
       SystemError(FailedFile::Destination, FailedStep::Resolve, ENOTDIR, AnyWindowsError)},
#ifndef _WIN32
      // Symbolic links and FIFOs as POSIX systems have them.
      {"same file through a symbolic link",
       [] {
         MakeWellFormed();
         fs::create_symlink("in.mdt", "link.mdt");
       },
       "in.mdt", "link.mdt", SameFileName,
       Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameFile)},
      {"source is a FIFO", [] { ::mkfifo("in.mdt", 0666); }, "in.mdt", "out.mdt", ReadFailed,
       Refused(FailedFile::Source, FailedStep::Open, Refusal::IsFifo)},
      {"destination is a FIFO",
       [] {
         MakeWellFormed();
         ::mkfifo("out.mdt", 0666);
       },
       "in.mdt", "out.mdt", WriteFailed,
       Refused(FailedFile::Destination, FailedStep::Resolve, Refusal::IsFifo)},
      {"destination is a cyclic link",
       [] {
         MakeWellFormed();
         fs::create_symlink("b", "a");
         fs::create_symlink("a", "b");
       },
       "in.mdt", "a", WriteFailed,
       SystemError(FailedFile::Destination, FailedStep::Resolve, ELOOP, AnyWindowsError)},
      {"destination links to a folder",
       [] {
         MakeWellFormed();
         fs::create_directory("d");
         fs::create_symlink("d", "out.mdt");
       },
       "in.mdt", "out.mdt", WriteFailed,
       Refused(FailedFile::Destination, FailedStep::Resolve, Refusal::IsFolder)},
#endif
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentTempFolder caseFolder;
    c.prepare();
    const auto before = Snapshot(".");

    const ConvertOutcome outcome = ConvertDataFileWithCause(c.source, c.destination, {});

    EXPECT_EQ(c.expected, outcome.result);
    ExpectCause(c.cause, outcome.cause);

    EXPECT_EQ(before, Snapshot("."));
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
  ConversionPhase phase;
  std::chrono::steady_clock::time_point calledAt;
  std::chrono::steady_clock::time_point returnedAt;
};

// The calls that end every conversion not refused: everything written, in
// the saving phase, then at the last chance before the file is put in place.
void ExpectSavingThenPlacing(const std::vector<ProgressCall>& calls, std::int64_t total) {
  ASSERT_GE(calls.size(), 3u);
  const ProgressCall& saving = calls[calls.size() - 2];
  const ProgressCall& placing = calls.back();
  EXPECT_EQ(ConversionPhase::Saving, saving.phase);
  EXPECT_EQ(ConversionPhase::Placing, placing.phase);
  for (const ProgressCall& call : {saving, placing}) {
    EXPECT_EQ(total, call.done);
    EXPECT_EQ(total, call.total);
  }
}

// The observer is told 0 first and the whole length as the file is saved
// and about to be put in place, with rising figures in between, each after
// a step of bytes or of time; the file is the same as without an observer.
TEST_F(ConvertDataFileTest, TellsTheObserverHowFarItGot) {
  WriteFile("in.mdt", BetaFile(ManyRecords, ManyRecords));
  std::vector<ProgressCall> calls;
  const auto record = [&](std::int64_t done, std::int64_t total, ConversionPhase phase) {
    const auto calledAt = std::chrono::steady_clock::now();
    calls.push_back({done, total, phase, calledAt, std::chrono::steady_clock::now()});
    return true;
  };
  const auto started = std::chrono::steady_clock::now();

  ASSERT_EQ(ConvertOk, ConvertDataFile("in.mdt", "out.mdt", record));

  EXPECT_EQ(ReadFile("out.mdt"), ExpectedReleaseFile(ManyRecords));
  ASSERT_GE(calls.size(), 6u) << "0, three steps of 4 MiB, saving and placing";
  EXPECT_EQ(0, calls.front().done);
  ExpectSavingThenPlacing(calls, ManyRecordsTotal);
  calls.pop_back();  // the figures of the last two are the same
  for (std::size_t i = 1; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ManyRecordsTotal, calls[i].total);
    EXPECT_LT(calls[i - 1].done, calls[i].done);
    EXPECT_LE(calls[i].done - calls[i - 1].done, ProgressStepBytes + std::int64_t{RecordSize});
    if (i + 1 == calls.size()) continue;  // the end is always told
    EXPECT_EQ(ConversionPhase::Copying, calls[i].phase);
    const bool byteStep = calls[i].done - calls[i - 1].done >= ProgressStepBytes;
    // The meter reads its clock before it calls, and a loaded machine may
    // delay any call: the tell before this one is only known to come after
    // the call before it returned, and this one before its observer ran.
    const auto previousToldAfter = i >= 2 ? calls[i - 2].returnedAt : started;
    const bool timeStep = calls[i].calledAt - previousToldAfter >=
                          std::chrono::milliseconds(ProgressStepMilliseconds);
    EXPECT_TRUE(byteStep || timeStep) << "told more often than needed";
  }

  // An empty source is told its start and its end; a refused one nothing.
  calls.clear();
  WriteFile("empty.mdt", BetaFile(0, 0));
  ASSERT_EQ(ConvertOk, ConvertDataFile("empty.mdt", "out.mdt", record));
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(0, calls[0].done);
  EXPECT_EQ(ConversionPhase::Copying, calls[0].phase);
  ExpectSavingThenPlacing(calls, 512);
  calls.clear();
  WriteFile("wrong.mdt", BetaFile(2, 1));
  EXPECT_EQ(WrongFile, ConvertDataFile("wrong.mdt", "out.mdt", record));
  EXPECT_TRUE(calls.empty());
}

// Stopping at any call, over a new or an existing destination, leaves the
// folder exactly as it was: the old file or none, and no temporary file;
// also once the new file is synced, at the last call before it takes the
// destination's name.
TEST_F(ConvertDataFileTest, StoppingLeavesEverythingAsItWas) {
  WriteFile("in.mdt", BetaFile(ManyRecords, ManyRecords));
  struct StopCase {
    const char* what;
    std::function<bool(std::int64_t done, std::int64_t total, ConversionPhase phase)> stopsAt;
  };
  const StopCase stops[] = {
      {"at the first call",
       [](std::int64_t done, std::int64_t, ConversionPhase) { return done == 0; }},
      {"in the middle", [](std::int64_t done, std::int64_t total,
                           ConversionPhase) { return done > 0 && done >= total / 2; }},
      {"while it saves", [](std::int64_t, std::int64_t,
                            ConversionPhase phase) { return phase == ConversionPhase::Saving; }},
      {"saved, before it is put in place",
       [](std::int64_t, std::int64_t, ConversionPhase phase) {
         return phase == ConversionPhase::Placing;
       }},
  };
  for (const bool destinationExists : {false, true}) {
    for (const StopCase& stop : stops) {
      SCOPED_TRACE(std::string(stop.what) + (destinationExists ? ", old file" : ", no file"));
      fs::remove("out.mdt");
      if (destinationExists) WriteFile("out.mdt", "the old destination");
      const auto before = Snapshot(".");
      int callsAfterStop = 0;
      bool stopped = false;
      const auto observer = [&](std::int64_t done, std::int64_t total, ConversionPhase phase) {
        if (stopped) ++callsAfterStop;
        stopped = stopped || stop.stopsAt(done, total, phase);
        return !stopped;
      };

      EXPECT_EQ(ConvertCancelled, ConvertDataFile("in.mdt", "out.mdt", observer));

      EXPECT_TRUE(stopped);
      EXPECT_EQ(0, callsAfterStop);
      EXPECT_EQ(before, Snapshot("."));
    }
  }
}

// A batch tells each file's observer as a conversion does, but on Linux,
// where a file waits for its group's sync, without the saving phase; its
// last commit then tells how many files it waits for, if any. On Windows
// each file is saved and put in place with its conversion.
TEST_F(ConvertDataFileTest, BatchTellsTheWaitForItsLastSync) {
  WriteFile("a.mdt", BetaFile(1, 1));
  WriteFile("wrong.mdt", BetaFile(2, 1));
  const struct {
    const char* what;
    std::vector<std::string> sources;
    std::size_t converted;
  } cases[] = {
      {"two converted, one refused", {"a.mdt", "wrong.mdt", "a.mdt"}, 2},
      {"none converted", {"wrong.mdt"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t savingCalls = 0;
    std::vector<std::size_t> waits;
    {
      BatchConversion batch([](std::size_t, const ConvertOutcome&) {});
      for (std::size_t i = 0; i < c.sources.size(); ++i) {
        batch.Convert(c.sources[i], "out" + std::to_string(i) + ".mdt",
                      [&](std::int64_t, std::int64_t, ConversionPhase phase) {
                        savingCalls += phase == ConversionPhase::Saving;
                        return true;
                      });
      }
      batch.Commit([&](std::size_t files) { waits.push_back(files); });
    }
#ifdef _WIN32
    EXPECT_EQ(c.converted, savingCalls);
    EXPECT_TRUE(waits.empty());
#else
    EXPECT_EQ(0u, savingCalls);
    EXPECT_EQ(c.converted > 0 ? std::vector<std::size_t>{c.converted} : std::vector<std::size_t>{},
              waits);
#endif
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

  const StepResult committed = output.Commit();

  EXPECT_FALSE(committed);
  EXPECT_EQ(FailedFile::Destination, committed.cause().file);
  EXPECT_EQ(FailedStep::Place, committed.cause().step);
  EXPECT_EQ(Refusal::DestinationAppeared, committed.cause().refusal);
  EXPECT_EQ("newcomer", ReadFile(destination));
  EXPECT_EQ(1u, Snapshot(".").size()) << "a stray file was left";
}

#ifndef _WIN32
// Leaves CAP_LEASE out of this thread's effective capabilities while it
// lives, so that root reads a file of another user's without a lease, as an
// ordinary user does.
class WithoutLeaseCapability {
 public:
  WithoutLeaseCapability() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[CAP_TO_INDEX(CAP_LEASE)].effective &= ~CAP_TO_MASK(CAP_LEASE);
    dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutLeaseCapability() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutLeaseCapability(const WithoutLeaseCapability&) = delete;
  WithoutLeaseCapability& operator=(const WithoutLeaseCapability&) = delete;

  bool dropped() const { return dropped_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

constexpr uid_t Nobody = 65534;
#endif
// Another conversion of the same file in place with a backup completes
// while this one is at its last chance: its backup, the only copy of the
// old contents, is kept rather than replaced by its new file, and this one
// leaves the file as the other made it.
TEST_F(ConvertDataFileTest, InPlaceKeepsTheBackupOfAConversionThatCompletedMeanwhile) {
  const Bytes old = BetaFile(2, 2);
  const Bytes others = ExpectedReleaseFile(2);
  WriteFile("in.mdt", old);
  const auto otherCompletesFirst = [&others](std::int64_t, std::int64_t, ConversionPhase phase) {
    if (phase == ConversionPhase::Placing) {
      fs::rename("in.mdt", "in.mdt~");
      WriteFile("in.mdt", others);
    }
    return true;
  };
  ReplacementFile replacement;
  replacement.KeepBackup("~");

  const ConvertOutcome outcome =
      ConvertInPlaceIntoReplacement("in.mdt", otherCompletesFirst, &replacement, CommitOnItsOwn);

  EXPECT_EQ(WriteFailed, outcome.result);
  EXPECT_EQ(Refusal::SourceChanged, outcome.cause.refusal);
  EXPECT_EQ(others, ReadFile("in.mdt"));
  EXPECT_EQ(old, ReadFile("in.mdt~")) << "the old contents were lost";
  EXPECT_EQ(2u, Snapshot(".").size()) << "a file was left behind";
}

// A source that ends before its last record (it was shortened while it was
// read), or that was written while it was read even to the same length (its
// records could be part old, part new), is told apart from a read error of
// the system; a conversion that succeeds or is stopped has no cause. On
// Linux the source is another user's, read without the capability to lease
// it: the changes are seen by the check that stands where no lease can be
// had.
TEST_F(ConvertDataFileTest, SaysWhenTheSourceChangedWhileItWasRead) {
  // On Windows no program can open the source for writing while it is
  // converted (windows_destination_test.cpp): there it cannot change.
#ifndef _WIN32
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read a source of another user's";
  const WithoutLeaseCapability withoutLeases;
  ASSERT_TRUE(withoutLeases.dropped());
  // More records than the source stream's buffer holds, so that the copy
  // reads from the file again after it was changed.
  constexpr int records = 200;
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"shortened", [] { fs::resize_file("in.mdt", 4 + RecordSize); }},
      {"rewritten to the same length",
       [] { WriteFile("in.mdt", BetaFile(records, 0) + Bytes(records * RecordSize, 'B')); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    WriteFile("in.mdt", BetaFile(records, records));
    ASSERT_EQ(0, ::chown("in.mdt", Nobody, Nobody));
    // Written long before, so that a rewrite shows in its time however
    // coarse the file system's clock.
    fs::last_write_time("in.mdt", fs::last_write_time("in.mdt") - std::chrono::hours(1));
    const auto changeAtStart = [&change = change](std::int64_t done, std::int64_t,
                                                  ConversionPhase) {
      if (done == 0) change();
      return true;
    };

    const ConvertOutcome outcome = ConvertDataFileWithCause("in.mdt", "out.mdt", changeAtStart);

    EXPECT_EQ(DataReadFailed, outcome.result);
    EXPECT_EQ(FailedFile::Source, outcome.cause.file);
    EXPECT_EQ(FailedStep::Read, outcome.cause.step);
    EXPECT_EQ(Refusal::SourceChanged, outcome.cause.refusal);
    EXPECT_FALSE(test::Exists("out.mdt"));
  }
#endif

  WriteFile("in.mdt", BetaFile(1, 1));
  const ConvertOutcome converted = ConvertDataFileWithCause("in.mdt", "out.mdt", {});
  EXPECT_EQ(ConvertOk, converted.result);
  EXPECT_EQ(CauseKind::None, converted.cause.kind);
  EXPECT_EQ(FailedFile::None, converted.cause.file);
  const auto stop = [](std::int64_t, std::int64_t, ConversionPhase) { return false; };
  const ConvertOutcome stopped = ConvertDataFileWithCause("in.mdt", "out.mdt", stop);
  EXPECT_EQ(ConvertCancelled, stopped.result);
  EXPECT_EQ(CauseKind::None, stopped.cause.kind);
}

#ifndef _WIN32
// Another program's hold on the source for writing, as the tests make one:
// descriptors and a shared mapping, let go when it ends.
class SourceWriter {
 public:
  SourceWriter() = default;
  SourceWriter(const SourceWriter&) = delete;
  SourceWriter& operator=(const SourceWriter&) = delete;
  ~SourceWriter() {
    if (mapping_ != MAP_FAILED) ::munmap(mapping_, mappedLength_);
    for (const int fd : descriptors_) ::close(fd);
  }

  // Opens the source for writing and keeps it open.
  void Open() {
    const int fd = ::open("in.mdt", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    descriptors_.push_back(fd);
  }

  // Maps the source's first page for writing, shared, and closes the
  // descriptor: the mapping alone holds the file.
  void Map() {
    const int fd = ::open("in.mdt", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    mappedLength_ = 4096;
    mapping_ = ::mmap(nullptr, mappedLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(MAP_FAILED, mapping_) << std::strerror(errno);
  }

  // Opens the source for writing without waiting for a reader's lease to
  // go: true when it would have had to wait (which starts the lease's
  // break), false when it is open at once.
  bool OpenWouldWait() {
    const int fd = ::open("in.mdt", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) descriptors_.push_back(fd);
    return fd < 0 && errno == EWOULDBLOCK;
  }

 private:
  std::vector<int> descriptors_;
  void* mapping_ = MAP_FAILED;
  std::size_t mappedLength_ = 0;
};

// A source the user owns is read under a lease: a program that holds it
// open for writing (a shared mapping for writing included) has it refused
// before anything is read; one that opens it for writing while it is read
// ends the conversion, the destination as it was; the lease goes as soon as
// the last record is read, before the new file is synced, and after any
// failure, so that such a program waits no longer than that.
TEST_F(ConvertDataFileTest, KeepsWritersOutWhileTheSourceIsRead) {
  constexpr int records = 200;  // several reads of the source
  using During = std::function<void(SourceWriter&, std::int64_t done, std::int64_t total)>;
  struct Case {
    const char* what;
    std::function<void(SourceWriter&)> before;
    During during;
    ConvertResult expected;
    FailureCause cause;
  };
  const FailureCause heldAtStart =
      FailureCause::Refused(FailedFile::Source, FailedStep::Open, Refusal::HeldForWriting);
  const Case cases[] = {
      {"held open for writing",
       [](SourceWriter& writer) { writer.Open(); },
       {},
       ReadFailed,
       heldAtStart},
      {"mapped shared for writing",
       [](SourceWriter& writer) { writer.Map(); },
       {},
       ReadFailed,
       heldAtStart},
      {"opened for writing while it is read",
       {},
       [](SourceWriter& writer, std::int64_t done, std::int64_t) {
         if (done != 0) return;
         EXPECT_TRUE(writer.OpenWouldWait()) << "no lease held the writer off";
       },
       DataReadFailed,
       FailureCause::Refused(FailedFile::Source, FailedStep::Read, Refusal::HeldForWriting)},
      {"opened for writing once it is read",
       {},
       [](SourceWriter& writer, std::int64_t done, std::int64_t total) {
         if (done != total) return;
         EXPECT_FALSE(writer.OpenWouldWait()) << "held off during the sync";
       },
       ConvertOk,
       FailureCause()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("in.mdt", BetaFile(records, records));
    WriteFile("out.mdt", "the old destination");
    const auto before = Snapshot(".");
    SourceWriter writer;
    if (c.before) c.before(writer);
    const auto observer = [&](std::int64_t done, std::int64_t total, ConversionPhase) {
      if (c.during) c.during(writer, done, total);
      return true;
    };

    const ConvertOutcome outcome = ConvertDataFileWithCause("in.mdt", "out.mdt", observer);

    EXPECT_EQ(c.expected, outcome.result);
    EXPECT_EQ(c.cause.kind, outcome.cause.kind);
    EXPECT_EQ(c.cause.file, outcome.cause.file);
    EXPECT_EQ(c.cause.step, outcome.cause.step);
    EXPECT_EQ(c.cause.refusal, outcome.cause.refusal);
    if (c.expected == ConvertOk) {
      EXPECT_EQ(ReadFile("out.mdt"), ExpectedReleaseFile(records));
    } else {
      EXPECT_EQ(before, Snapshot("."));
    }
    EXPECT_FALSE(SourceWriter().OpenWouldWait()) << "the lease outlived the conversion";
  }
}
#endif

#ifndef _WIN32
// A new file that would pass the process's file-size limit is refused when
// its room is reserved, and says so, rather than as a plain error.
TEST_F(ConvertDataFileTest, SaysWhenTheNewFileWouldPassTheFileSizeLimit) {
  WriteFile("in.mdt", BetaFile(2, 2));
  struct rlimit previous;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &previous));
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = previous;
  limit.rlim_cur = 1000;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));

  const ConvertOutcome outcome = ConvertDataFileWithCause("in.mdt", "out.mdt", {});

  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(WriteFailed, outcome.result);
  EXPECT_EQ(FailedFile::Destination, outcome.cause.file);
  EXPECT_EQ(FailedStep::Reserve, outcome.cause.step);
  EXPECT_EQ(Refusal::FileSizeLimit, outcome.cause.refusal);
  EXPECT_FALSE(test::Exists("out.mdt"));
}
#endif

// A refusal is told in English, or turned into the caller's language; the
// system's text is in the user's language already and is never turned.
TEST(FailureCauseText, GivesTheSystemsTextOrTheRefusalInTheCallersLanguage) {
  using Cause = FailureCause;
  const auto source = FailedFile::Source;
  const Cause folder = Cause::Refused(source, FailedStep::Open, Refusal::IsFolder);
  const Cause appeared =
      Cause::Refused(FailedFile::Destination, FailedStep::Place, Refusal::DestinationAppeared);
  EXPECT_EQ("", FailureCauseText(Cause(), InJapanese));
  EXPECT_EQ("it is a folder", FailureCauseText(folder, nullptr));
  EXPECT_EQ("フォルダーです", FailureCauseText(folder, InJapanese));
  EXPECT_EQ("a file of the same name was made during the conversion",
            FailureCauseText(appeared, nullptr));
  EXPECT_EQ("変換中に同じ名前のファイルが作られました", FailureCauseText(appeared, InJapanese));
  // The test runs in the C locale: the C library's English texts.
  EXPECT_EQ(std::strerror(ENOENT),
            FailureCauseText(Cause::FromErrno(source, FailedStep::Open, ENOENT), InJapanese));
#ifdef _WIN32
  // The system's text, without the full stop and line break it ends in.
  const std::string denied = FailureCauseText(
      Cause::FromWindowsError(source, FailedStep::Open, WindowsAccessDenied), nullptr);
  EXPECT_FALSE(denied.empty());
  EXPECT_EQ(std::string::npos, denied.find_first_of(".\r\n")) << denied;
#endif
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
      {ConvertedNotDurable,
       "変換は完了しましたが、フォルダーの変更をディスクに保存できませんでした。", 0x30},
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
  // The output takes its full size on disk (with a margin for the file
  // system's own blocks).
  const std::uintmax_t needed = static_cast<std::uintmax_t>(length) + (std::uintmax_t{64} << 20);
  const std::uintmax_t available = fs::space(fs::current_path()).available;
  if (available < needed) {
    GTEST_SKIP() << "needs " << (needed >> 20) << " MiB free in " << fs::current_path() << ", has "
                 << (available >> 20) << " MiB";
  }
  WriteFile("big.mdt", BetaFile(count, 0));
  fs::resize_file("big.mdt", static_cast<std::uintmax_t>(length));
  ASSERT_EQ(length, GetFileLength("big.mdt"));

  ASSERT_EQ(ConvertOk, ConvertDataFile("big.mdt", "out.mdt"));

  EXPECT_EQ(static_cast<std::uintmax_t>(512 + length - 4), fs::file_size("out.mdt"));
  EXPECT_EQ(ReadFile("out.mdt", 512), test::ExpectedReleaseHeader(count));
}

}  // namespace
}  // namespace korvane
