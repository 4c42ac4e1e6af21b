// The destination among other programs on Windows: conversions into one
// destination at once, a program holding it open, and a scanner that opens
// every new file. Whatever they do, the destination is the old file or one
// complete output, a reported success leaves a complete output, and nothing
// else is left in the folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/destination_invariants.h"
#include "conversion/windows_file_calls.h"
#include "conversion/windows_text.h"
#include "support/test_files.h"
#include "support/windows_process.h"

namespace korvane {
namespace {

using test::Argument;
using test::BetaFile;
using test::Bytes;
using test::ChildProcess;
using test::ConverterProgram;
using test::ExpectedReleaseFile;
using test::HelperProgram;
using test::HoldsOneOf;
using test::HoldsOnly;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

const Bytes OldDestination = "previous release file";

class WindowsDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildHeaderTemplate(); }

  // Writes source `index`, of 100 + `index` records, so that every output
  // tells which source it came from; returns its name.
  std::string Source(int index) {
    const std::string name = "入力" + std::to_string(index) + ".mdt";
    WriteFile(folder_ / name, BetaFile(100 + index, 100 + index));
    sources_.insert(name);
    return name;
  }
  static Bytes Output(int index) { return ExpectedReleaseFile(100 + index); }

  // The same for sources long enough (some 9 MB) for conversions started
  // together to overlap: their records are zeros, the file sparse.
  std::string LongSource(int index) {
    const std::string name = "入力" + std::to_string(index) + ".mdt";
    WriteFile(folder_ / name, BetaFile(LongRecords + index, 0));
    std::filesystem::resize_file(std::filesystem::u8path(folder_ / name),
                                 4 + std::uintmax_t{RecordSize} * (LongRecords + index));
    sources_.insert(name);
    return name;
  }
  static Bytes LongOutput(int index) {
    return test::ExpectedReleaseHeader(LongRecords + index) +
           Bytes(std::size_t{RecordSize} * (LongRecords + index), '\0');
  }
  static constexpr int LongRecords = 3000;

  // The sources and, where there is one, the destination: all the folder
  // may hold.
  std::set<std::string> Expected(bool withDestination) const {
    std::set<std::string> names = sources_;
    if (withDestination) names.insert("出力.mdt");
    return names;
  }

  // A helper program started with `arguments`, once it has printed `ready`.
  std::unique_ptr<ChildProcess> StartHelper(const std::wstring& arguments, const char* ready) {
    auto helper = std::make_unique<ChildProcess>(HelperProgram(), arguments);
    EXPECT_TRUE(helper->started());
    EXPECT_EQ(ready, helper->ReadLine());
    return helper;
  }

  TempFolder folder_;
  const std::string destination_ = folder_ / "出力.mdt";
  std::set<std::string> sources_;
};

// Conversions into one destination at once, as from two windows, a script
// and a window: each either succeeds or fails, and the destination ends up
// as the old file (when none succeeded) or the output of one that did.
TEST_F(WindowsDestinationTest, ConversionsAtOnceLeaveTheOldFileOrOneCompleteOutput) {
  struct Case {
    const char* what;
    bool destinationExists;
    int rounds;
  };
  const Case cases[] = {{"an existing destination", true, 5}, {"a new destination", false, 3}};
  constexpr int Conversions = 4;
  for (const Case& c : cases) {
    int successes = 0;
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round + 1));
      if (c.destinationExists) {
        WriteFile(destination_, OldDestination);
      } else {
        ::DeleteFileW(Widen(destination_).c_str());
      }
      // Started together: each waits for the others to have been created.
      std::vector<std::unique_ptr<ChildProcess>> converters;
      for (int index = 0; index < Conversions; ++index) {
        const std::string source = folder_ / LongSource(index);
        converters.push_back(std::make_unique<ChildProcess>(
            ConverterProgram(), Argument(source) + L" " + Argument(destination_), true));
      }
      for (auto& converter : converters) converter->Resume();
      std::vector<Bytes> whole;
      int succeeded = 0;
      for (int index = 0; index < Conversions; ++index) {
        const DWORD exitCode = converters[index]->Wait();
        EXPECT_TRUE(exitCode == 0 || exitCode == 1) << "exit code " << exitCode;
        if (exitCode == 0) {
          whole.push_back(LongOutput(index));
          ++succeeded;
        }
      }
      if (succeeded == 0) whole.push_back(c.destinationExists ? OldDestination : "<missing>");
      EXPECT_GE(succeeded, 1) << "none of the conversions succeeded";
      EXPECT_TRUE(HoldsOneOf(destination_, whole));
      EXPECT_TRUE(HoldsOnly(folder_.path(), Expected(c.destinationExists || succeeded > 0)));
      successes += succeeded;
    }
    std::cout << c.what << ": " << c.rounds << " rounds of " << Conversions
              << " conversions at once, " << successes << " succeeded\n";
  }
}

// Another program holds the destination open without letting it be deleted:
// a moment is waited out, at the start or at the end of the copy; a hold
// that lasts is refused at the start, the destination as it was.
TEST_F(WindowsDestinationTest, DestinationHeldByAnotherProgram) {
  enum class From { Start, Copy };
  struct Case {
    const char* what;
    const wchar_t* sharing;       // the holder's, as the helper takes it
    const wchar_t* milliseconds;  // how long it holds; 0 until told
    From from;
    bool throughCommandLine;
    ConvertResult result;
  };
  const Case cases[] = {
      {"400 ms from the start, sharing reading and writing", L"rw", L"400", From::Start, false,
       ConvertOk},
      {"400 ms from the start, sharing nothing", L"-", L"400", From::Start, false, ConvertOk},
      {"400 ms from the middle of the copy, sharing reading", L"r", L"400", From::Copy, false,
       ConvertOk},
      {"throughout, sharing reading and writing", L"rw", L"0", From::Start, false, WriteFailed},
      {"throughout, by the command line", L"r", L"0", From::Start, true, WriteFailed},
  };
  const std::string source = folder_ / Source(0);
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round + 1));
      WriteFile(destination_, OldDestination);
      const std::wstring holding =
          L"hold " + Argument(destination_) + L" " + c.sharing + L" " + c.milliseconds;
      std::unique_ptr<ChildProcess> holder;
      if (c.from == From::Start) holder = StartHelper(holding, "held");
      ConvertResult result = ConvertOk;
      if (c.throughCommandLine) {
        ChildProcess converter(ConverterProgram(),
                               Argument(source) + L" " + Argument(destination_));
        result = converter.Wait() == 0 ? ConvertOk : WriteFailed;
      } else {
        // The first report comes once the temporary file is open.
        const auto holdOnce = [&](std::int64_t, std::int64_t, ConversionPhase) {
          if (!holder) holder = StartHelper(holding, "held");
          return true;
        };
        const ConvertOutcome outcome = ConvertDataFileWithCause(
            source, destination_, c.from == From::Copy ? ProgressObserver(holdOnce) : nullptr);
        result = outcome.result;
        // A hold that lasts is found at the start, before anything is copied.
        if (result != ConvertOk) {
          EXPECT_EQ(FailedStep::Resolve, outcome.cause.step);
          EXPECT_EQ(Refusal::HeldOpen, outcome.cause.refusal);
        }
      }
      ASSERT_TRUE(holder);
      holder->EndInput();
      EXPECT_EQ("released", holder->ReadLine());
      EXPECT_EQ(0u, holder->Wait());

      EXPECT_EQ(c.result, result);
      EXPECT_TRUE(HoldsOneOf(destination_, {result == ConvertOk ? Output(0) : OldDestination}));
      EXPECT_TRUE(HoldsOnly(folder_.path(), Expected(true)));
    }
  }
}

// The source is read with no other program able to open it for writing:
// one that tries during the conversion, as the application saving the file
// would, gets a sharing violation; once the conversion has ended it can.
TEST_F(WindowsDestinationTest, SourceCannotBeOpenedForWritingWhileItIsConverted) {
  const std::string source = folder_ / Source(0);
  const auto openForWriting = [&] {
    ChildProcess writer(HelperProgram(), L"open-for-writing " + Argument(source));
    return writer.ReadLine();
  };
  std::string duringConversion;
  const auto tryOnce = [&](std::int64_t, std::int64_t, ConversionPhase) {
    if (duringConversion.empty()) duringConversion = openForWriting();
    return true;
  };

  EXPECT_EQ(ConvertOk, ConvertDataFile(source, destination_, tryOnce));

  EXPECT_EQ("error 32", duringConversion);  // ERROR_SHARING_VIOLATION
  EXPECT_EQ("opened", openForWriting());
  EXPECT_TRUE(HoldsOneOf(destination_, {Output(0)}));
}

// The holder that the next pause of a conversion lets go of, for
// ReleaseHolderThenSleep.
ChildProcess* HolderToRelease = nullptr;

// Stands in for the pause between two tries: lets the holder go first, if
// there is one, so that the next try meets no hold, however slow the
// machine.
void WINAPI ReleaseHolderThenSleep(DWORD milliseconds) {
  if (HolderToRelease != nullptr) {
    HolderToRelease->EndInput();
    EXPECT_EQ("released", HolderToRelease->ReadLine());
    HolderToRelease = nullptr;
  }
  SystemFileCalls().sleep(milliseconds);
}

// A source that another program holds open for writing, as an editor keeps
// its file, is waited for as a held destination is: a hold that ends during
// the pauses is waited out; one that lasts is refused with ReadFailed and
// the cause that another program uses the file, the destination as it was.
TEST_F(WindowsDestinationTest, SourceHeldOpenForWritingIsWaitedForThenRefused) {
  struct Case {
    const char* what;
    bool releasedAtFirstPause;
    ConvertResult result;
  };
  const Case cases[] = {{"let go during the wait", true, ConvertOk},
                        {"held throughout", false, ReadFailed}};
  const std::string source = folder_ / Source(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(destination_, OldDestination);
    // Shares reading and deletion, all the conversion asks of others.
    auto holder = StartHelper(L"hold " + Argument(source) + L" rd 0 write", "held");
    if (c.releasedAtFirstPause) HolderToRelease = holder.get();
    WindowsFileCallsInUse().sleep = &ReleaseHolderThenSleep;

    const ConvertOutcome outcome = ConvertDataFileWithCause(source, destination_, {});

    WindowsFileCallsInUse() = SystemFileCalls();
    const bool stillHeld = !c.releasedAtFirstPause || HolderToRelease != nullptr;
    HolderToRelease = nullptr;
    EXPECT_FALSE(c.releasedAtFirstPause && stillHeld) << "the conversion did not wait";
    if (stillHeld) {
      // Read, as the helper waits until its line is.
      holder->EndInput();
      EXPECT_EQ("released", holder->ReadLine());
    }
    EXPECT_EQ(c.result, outcome.result);
    if (outcome.result != ConvertOk) {
      EXPECT_EQ(FailedFile::Source, outcome.cause.file);
      EXPECT_EQ(Refusal::HeldForWriting, outcome.cause.refusal);
      EXPECT_EQ("another program is using it", FailureCauseText(outcome.cause, nullptr));
    }
    EXPECT_TRUE(
        HoldsOneOf(destination_, {outcome.result == ConvertOk ? Output(0) : OldDestination}));
    EXPECT_TRUE(HoldsOnly(folder_.path(), Expected(true)));
  }
}

// A program that opens every new file in the folder for a moment, as a
// virus scanner or an indexer does: every conversion succeeds, and nothing
// is left behind.
TEST_F(WindowsDestinationTest, ScannerOverTheFolderLeavesEveryConversionWhole) {
  constexpr int Rounds = 3;
  constexpr int ConversionsPerRound = 4;
  int succeeded = 0;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    ::DeleteFileW(Widen(destination_).c_str());
    for (int index = 0; index < ConversionsPerRound; ++index) Source(index);
    auto scanner = StartHelper(L"scan " + Argument(folder_.path()), "scanning");
    for (int index = 0; index < ConversionsPerRound; ++index) {
      // The first makes the destination, the others replace it.
      const ConvertResult result =
          ConvertDataFile(folder_ / ("入力" + std::to_string(index) + ".mdt"), destination_);
      EXPECT_EQ(ConvertOk, result) << "conversion " << index + 1;
      if (result == ConvertOk) ++succeeded;
      EXPECT_TRUE(HoldsOneOf(destination_, {Output(index)}));
    }
    scanner->EndInput();
    const std::string opened = scanner->ReadLine();
    EXPECT_EQ(0u, scanner->Wait());
    EXPECT_NE("opened 0", opened) << "the scanner opened nothing";
    std::cout << "round " << round + 1 << ": the scanner " << opened << " files\n";
    EXPECT_TRUE(HoldsOnly(folder_.path(), Expected(true)));
  }
  std::cout << Rounds << " rounds under the scanner, " << succeeded << " of "
            << Rounds * ConversionsPerRound << " conversions succeeded\n";
}

}  // namespace
}  // namespace korvane
