#include "conversion/failure_cause.h"

#include <cstring>
#include <string>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string_view>

#include "conversion/windows_text.h"
#endif

namespace korvane {
namespace {

const char* RefusalText(Refusal reason) {
  switch (reason) {
    case Refusal::None:
      break;
    case Refusal::SameName:
      return "変換前と変換後が同じ名前です";
    case Refusal::SameFile:
      return "2つの名前が同じファイルを指しています";
    case Refusal::SourceTooShort:
      return "4バイトより短いファイルです";
    case Refusal::CountMismatch:
      return "先頭の件数とファイルの長さが合いません";
    case Refusal::AlreadyRelease:
      return "既に製品版の形式です";
    case Refusal::DamagedRelease:
      return "製品版の形式のファイルですが、長さが件数と合わず壊れています";
    case Refusal::SourceChanged:
      return "読み込み中にファイルが変更されました";
    case Refusal::IsFolder:
      return "フォルダーです";
    case Refusal::IsFifo:
      return "FIFO（名前付きパイプ）です";
    case Refusal::IsSocket:
      return "ソケットです";
    case Refusal::IsDevice:
      return "デバイスです";
    case Refusal::NotRegularFile:
      return "通常のファイルではありません";
    case Refusal::DanglingLink:
      return "リンク先のファイルがありません";
    case Refusal::UntrustedLink:
      return "共有フォルダーにある他のユーザーのリンクはたどりません";
    case Refusal::ReadOnly:
      return "読み取り専用のファイルです";
    case Refusal::DestinationAppeared:
      return "変換中に同じ名前のファイルが作られました";
    case Refusal::HeldOpen:
      return "他のプログラムがファイルを開いています";
    case Refusal::HeldForWriting:
      return "他のプログラムが使用中です";
    case Refusal::FileSizeLimit:
      return "ファイルサイズの上限（ulimit -f）を超えます";
    case Refusal::StreamName:
      return "名前にストリームの指定（:）があります";
    case Refusal::DriveRelativeName:
      return "ドライブ名のあとに \\ がありません";
    case Refusal::TrailingDotOrSpace:
      return "名前の最後がピリオドか空白です";
    case Refusal::DeviceName:
      return "Windows のデバイス名です";
    case Refusal::WrittenByThisBatch:
      return "この一括変換で先に書き込んだファイルです";
  }
  return "";
}

// System texts end in a full stop and a line break on Windows; the cause is
// shown inside a line, so they go.
std::string WithoutTrailingStop(std::string text) {
  while (!text.empty() && std::strchr(" .\r\n", text.back()) != nullptr) text.pop_back();
  return text;
}

#ifdef _WIN32
std::string WindowsErrorText(std::uint32_t error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Narrow(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  text = WithoutTrailingStop(text);
  // A code the system has no text for is still told apart by its number.
  return text.empty() ? "Windows error " + std::to_string(error) : text;
}
#endif

}  // namespace

std::string FailureCauseText(const FailureCause& cause) {
  switch (cause.kind) {
    case CauseKind::None:
      break;
    case CauseKind::Errno:
      return WithoutTrailingStop(std::strerror(cause.errorNumber));
    case CauseKind::WindowsError:
#ifdef _WIN32
      return WindowsErrorText(cause.windowsError);
#else
      return "Windows error " + std::to_string(cause.windowsError);
#endif
    case CauseKind::Refusal:
      return RefusalText(cause.refusal);
  }
  return "";
}

}  // namespace korvane
