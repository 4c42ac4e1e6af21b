// The conversions that both windows' tests run through the convert button,
// with the message box each must show: its message and the cause below it.
// The folder holds "in.mdt" (a beta file of 2 records), "wrong.mdt" (its
// count does not match its length) and "converted.mdt" (a release file).
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "conversion/failure_cause.h"

namespace korvane::test {

enum class BoxIcon { Information, Warning };

// The system's error a cause tells, as each platform numbers it.
struct SystemError {
  int posix;
  std::uint32_t windows;
};

struct ConversionCase {
  const char* source;       // a name in the test folder, or "" for an empty box
  const char* destination;  // a name in the test folder, or "" for an empty box
  const char* text;         // UTF-8
  BoxIcon icon;
  const char* cause;  // UTF-8, "" for none; null for the system's text of `error`
  SystemError error;
};

inline constexpr ConversionCase ConversionCases[] = {
    {"in.mdt", "out.mdt", "変換完了しました。", BoxIcon::Information, "", {}},
    {"in.mdt",
     "in.mdt",
     "変換前後のファイル名が同じため、変換できません。",
     BoxIcon::Warning,
     "変換元ファイルと変換後ファイルに同じ名前が指定されています。",
     {}},
    {"missing.mdt",
     "out2.mdt",
     "ファイルが読み込みできません。",
     BoxIcon::Warning,
     nullptr,
     {ENOENT, 2}},  // ERROR_FILE_NOT_FOUND
    {"wrong.mdt",
     "out2.mdt",
     "ファイルが違います。",
     BoxIcon::Warning,
     "先頭のレコード数とファイルサイズが合いません。",
     {}},
    {"converted.mdt",
     "out2.mdt",
     "ファイルが違います。",
     BoxIcon::Warning,
     "既に製品版の形式です。",
     {}},
    {"in.mdt",
     "nowhere/out.mdt",
     "書き込みに失敗しました。",
     BoxIcon::Warning,
     nullptr,
     {ENOENT, 3}},  // ERROR_PATH_NOT_FOUND
    {"",
     "",
     "変換前後のファイル名が同じため、変換できません。",
     BoxIcon::Warning,
     "変換元ファイル名を入力してください。",
     {}},
    {"",
     "out2.mdt",
     "ファイルが読み込みできません。",
     BoxIcon::Warning,
     "変換元ファイル名を入力してください。",
     {}},
    {"in.mdt",
     "",
     "書き込みに失敗しました。",
     BoxIcon::Warning,
     "変換後ファイル名を入力してください。",
     {}},
};

// Whether `shown` is the cause that the box of `c` is to show below its
// message: the converter's own sentence exactly, or the system's text for
// the error as a sentence.
inline bool IsExpectedCause(const ConversionCase& c, const std::string& shown) {
  if (c.cause != nullptr) return shown == c.cause;
#ifdef _WIN32
  const FailureCause cause =
      FailureCause::FromWindowsError(FailedFile::Source, FailedStep::Open, c.error.windows);
#else
  const FailureCause cause =
      FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, c.error.posix);
#endif
  const std::string system = FailureCauseText(cause, nullptr);
  return !system.empty() && shown.rfind(system, 0) == 0 && shown.size() <= system.size() + 3;
}

}  // namespace korvane::test
