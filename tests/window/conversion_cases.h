// The conversions that both windows' tests run through the convert button,
// with the message box each must show. The folder holds "in.mdt" (a beta
// file of 2 records) and "wrong.mdt" (its count does not match its length).
#pragma once

namespace korvane::test {

enum class BoxIcon { Information, Warning };

struct ConversionCase {
  const char* source;       // a name in the test folder
  const char* destination;  // a name in the test folder
  const char* text;         // UTF-8
  BoxIcon icon;
};

inline constexpr ConversionCase ConversionCases[] = {
    {"in.mdt", "out.mdt", "変換完了しました。", BoxIcon::Information},
    {"in.mdt", "in.mdt", "変換前後のファイル名が同じため、変換できません。", BoxIcon::Warning},
    {"missing.mdt", "out2.mdt", "ファイルが読み込みできません。", BoxIcon::Warning},
    {"wrong.mdt", "out2.mdt", "ファイルが違います。", BoxIcon::Warning},
    {"in.mdt", "nowhere/out.mdt", "書き込みに失敗しました。", BoxIcon::Warning},
};

}  // namespace korvane::test
