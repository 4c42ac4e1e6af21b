/*
 * Turns a FailureCause into one line of text for a message. Refusals map to fixed English
 * sentences marked for translation, which pass through the caller's translator when one is given.
 * Errno values use strerror, and Windows codes use FormatMessageW on Windows and only their number
 * elsewhere. System texts lose their trailing periods, spaces and line breaks so they can sit
 * inside a sentence.
 */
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

// The converter's own reasons in English, each marked for the catalogue,
// which holds their Japanese (po/ja.po): one place for each sentence.
const char* RefusalText(Refusal reason) {
  switch (reason) {
    case Refusal::None:
      break;
    case Refusal::SameName:
      return TranslatableText("source and destination are the same name");
    case Refusal::SameFile:
      return TranslatableText("the two names lead to the same file");
    case Refusal::SourceTooShort:
      return TranslatableText("the file is shorter than 4 bytes");
    case Refusal::CountMismatch:
      return TranslatableText("the record count at its start does not match the file size");
    case Refusal::AlreadyRelease:
      return TranslatableText("already in the release format");
    case Refusal::DamagedRelease:
      return TranslatableText(
          "a release-format file, but damaged: its file size does not match its record count");
    case Refusal::SourceChanged:
      return TranslatableText("the file was changed while it was read");
    case Refusal::IsFolder:
      return TranslatableText("it is a folder");
    case Refusal::IsFifo:
      return TranslatableText("it is a named pipe");
    case Refusal::IsSocket:
      return TranslatableText("it is a socket");
    case Refusal::IsDevice:
      return TranslatableText("it is a device");
    case Refusal::NotRegularFile:
      return TranslatableText("it is not a regular file");
    case Refusal::DanglingLink:
      return TranslatableText("the link leads to no file");
    case Refusal::UntrustedLink:
      return TranslatableText(
          "another user's link in a folder that everyone may write is not followed");
    case Refusal::ReadOnly:
      return TranslatableText("the file is read-only");
    case Refusal::DestinationAppeared:
      return TranslatableText("a file of the same name was made during the conversion");
    case Refusal::HeldOpen:
      return TranslatableText("another program has the file open");
    case Refusal::HeldForWriting:
      return TranslatableText("another program is using it");
    case Refusal::FileSizeLimit:
      return TranslatableText("it would pass the file size limit of ulimit -f");
    case Refusal::StreamName:
      return TranslatableText("the name has a stream part after \":\"");
    case Refusal::DriveRelativeName:
      return TranslatableText("no \\ after the drive letter");
    case Refusal::TrailingDotOrSpace:
      return TranslatableText("the name ends in a period or a space");
    case Refusal::DeviceName:
      return TranslatableText("it is a Windows device name");
    case Refusal::WrittenByThisBatch:
      return TranslatableText("a file that this batch wrote earlier");
  }
  // Reached for Refusal::None and for any value the switch does not name.
  return "";
}

// System texts end in a full stop and a line break on Windows; the cause is
// shown inside a line, so they go.
std::string WithoutTrailingStop(std::string text) {
  while (!text.empty() && std::strchr(" .\r\n", text.back()) != nullptr) text.pop_back();
  // Trailing spaces, periods, CR and LF are popped one at a time: "Access is denied.\r\n" becomes
  // "Access is denied", and a text made only of them becomes empty. A trailing NUL byte goes too,
  // since strchr also matches its set's terminator.
  return text;
}

#ifdef _WIN32
std::string WindowsErrorText(std::uint32_t error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the pointer-to-pointer cast. Language 0 lets the system choose the language.
  // IGNORE_INSERTS leaves placeholders as they are, since no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // length counts UTF-16 units without a terminator; 0 means no text, which leads to the numeric
  // fallback below.
  std::string text = length > 0 ? Narrow(std::wstring_view(buffer, length)) : std::string();
  // Memory from ALLOCATE_BUFFER is freed with LocalFree; the null check covers a call that
  // allocated nothing.
  if (buffer != nullptr) ::LocalFree(buffer);
  text = WithoutTrailingStop(text);
  // A code the system has no text for is still told apart by its number.
  return text.empty() ? "Windows error " + std::to_string(error) : text;
}
#endif

}  // namespace

std::string FailureCauseText(const FailureCause& cause, TextTranslator translate) {
  switch (cause.kind) {
    case CauseKind::None:
      break;
    case CauseKind::Errno:
      // strerror's text follows the process's locale and is trimmed like the Windows texts.
      return WithoutTrailingStop(std::strerror(cause.errorNumber));
    case CauseKind::WindowsError:
#ifdef _WIN32
      return WindowsErrorText(cause.windowsError);
#else
      // Off Windows there is no system text for these codes, so only the number is given, as
      // "Windows error 5".
      return "Windows error " + std::to_string(cause.windowsError);
#endif
    case CauseKind::Refusal:
      // A null translator leaves the English sentence as it is.
      return translate != nullptr ? translate(RefusalText(cause.refusal))
                                  : RefusalText(cause.refusal);
  }
  return "";
}

}  // namespace korvane
