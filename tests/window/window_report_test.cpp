// What the windows show for each outcome and each of their own situations:
// the outcome's message, caption and icon as they stand, the cause below,
// and the box's kind for screen readers.
#include "window/window_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace korvane::window {
namespace {

// Wraps FailureCause::Refused so each refused cause in the table below fits on fewer characters.
FailureCause Refused(FailedFile file, FailedStep step, Refusal reason) {
  return FailureCause::Refused(file, step, reason);
}

// Each row pairs a result and cause with the cause text the window must show. The message, caption
// and flags must always equal what ReportText gives for the result alone. An empty name box
// outranks the cause it came with: both boxes empty with a same-name refusal still shows
// NoSourceNameText.
TEST(ReportInWindow, KeepsTheOutcomesMessageAndPutsTheCauseBelow) {
  // A default cause goes with the converted and stopped rows, whose window shows no cause text.
  const FailureCause none;
  const FailureCause sameName = Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameName);
  const FailureCause sameFile = Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameFile);
  const FailureCause missing =
      FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, ENOENT);
  const FailureCause noFolder =
      FailureCause::FromErrno(FailedFile::Destination, FailedStep::Resolve, ENOENT);
  const std::string systemText = FailureCauseText(missing, nullptr);
  // The expected sentence ends with "." when the system text's last byte is ASCII, and with "。"
  // when it is not. A multi-byte UTF-8 character always ends in a byte of 0x80 or more, so
  // Japanese text ends in "。" and English text in ".".
  const std::string systemSentence =
      systemText + (static_cast<unsigned char>(systemText.back()) < 0x80 ? "." : "。");
  // One row per situation: what labels the failure trace, the two name boxes as typed, the outcome
  // and its cause, and the exact cause text expected below the message.
  struct Case {
    const char* what;
    const char* source;
    const char* destination;
    ConvertResult result;
    FailureCause cause;
    std::string shownCause;
  };
  const Case cases[] = {
      {"converted", "in.mdt", "out.mdt", ConvertOk, none, ""},
      {"stopped", "in.mdt", "out.mdt", ConvertCancelled, none, ""},
      {"both boxes empty", "", "", SameFileName, sameName, NoSourceNameText},
      {"source box empty", "", "out.mdt", ReadFailed, missing, NoSourceNameText},
      {"the same name twice", "in.mdt", "in.mdt", SameFileName, sameName, SameNamesText},
      {"two names of one file", "in.mdt", "./in.mdt", SameFileName, sameFile,
       "2 つの名前が同じファイルを指しています。"},
      {"destination box empty", "in.mdt", "", WriteFailed, noFolder, NoDestinationNameText},
      // The source is checked before the destination is looked at.
      {"destination box empty, source missing", "in.mdt", "", ReadFailed, missing, systemSentence},
      {"destination box empty, source wrong", "in.mdt", "", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::CountMismatch),
       "先頭のレコード数とファイルサイズが合いません。"},
      {"missing source", "missing.mdt", "out.mdt", ReadFailed, missing, systemSentence},
      {"already converted", "in.mdt", "out.mdt", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::AlreadyRelease),
       "既に製品版の形式です。"},
      {"damaged release file", "in.mdt", "out.mdt", WrongFile,
       Refused(FailedFile::Source, FailedStep::Check, Refusal::DamagedRelease),
       "製品版の形式のファイルですが、ファイルサイズがレコード数と合わず壊れています。"},
      {"source changed", "in.mdt", "out.mdt", DataReadFailed,
       Refused(FailedFile::Source, FailedStep::Read, Refusal::SourceChanged),
       "読み込み中にファイルが変更されました。"},
      {"destination held open", "in.mdt", "out.mdt", WriteFailed,
       Refused(FailedFile::Destination, FailedStep::Place, Refusal::HeldOpen),
       "ほかのプログラムがファイルを開いています。"},
  };
  // SCOPED_TRACE adds each row's label to any failure message, so a failing row can be found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowReport shown = ReportInWindow(c.source, c.destination, {c.result, c.cause});
    const ConvertReport outcome = ReportText(c.result);
    // The message and caption are C strings, so EXPECT_STREQ compares their contents, not their
    // addresses.
    EXPECT_STREQ(outcome.text, shown.report.text);
    EXPECT_STREQ(outcome.caption, shown.report.caption);
    EXPECT_EQ(outcome.flags, shown.report.flags);
    EXPECT_EQ(c.shownCause, shown.cause);
  }
}

// A name that cannot be used is reported as a read failure for the source box and as a write
// failure for the destination box. Both give the same cause text.
TEST(ReportUnusableName, FailsTheReadOrTheWriteAndSaysWhy) {
  const WindowReport source = ReportUnusableName(UnusableName::Source);
  EXPECT_STREQ(ReportText(ReadFailed).text, source.report.text);
  EXPECT_EQ(UnusableNameText, source.cause);
  const WindowReport destination = ReportUnusableName(UnusableName::Destination);
  EXPECT_STREQ(ReportText(WriteFailed).text, destination.report.text);
  EXPECT_EQ(UnusableNameText, destination.cause);
}

// The kind text follows the icon in the flags. Converted and stopped both read as information
// (情報), a write failure as a warning (警告), and an error icon as an error (エラー).
TEST(MessageBoxKindText, TellsTheKindAsTheIconShowsIt) {
  EXPECT_STREQ("情報", MessageBoxKindText(ReportText(ConvertOk).flags));
  EXPECT_STREQ("情報", MessageBoxKindText(ReportText(ConvertCancelled).flags));
  EXPECT_STREQ("警告", MessageBoxKindText(ReportText(WriteFailed).flags));
  EXPECT_STREQ("エラー", MessageBoxKindText(MessageBoxIconError | MessageBoxOk));
}

// Each path follows its box's label, and the two parts are joined with the Japanese comma "、".
TEST(BrowsedNamesText, NamesEachBoxByItsLabel) {
  EXPECT_EQ("変換元ファイル: /d/a.mdt、変換後ファイル: /d/b.mdt",
            BrowsedNamesText("/d/a.mdt", "/d/b.mdt"));
}

}  // namespace
}  // namespace korvane::window
