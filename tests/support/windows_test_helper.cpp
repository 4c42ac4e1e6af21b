// Plays the other programs that the Windows tests need beside the converter:
//
//   hold FILE SHARING MILLISECONDS [write]
//     opens FILE for reading (with "write", for reading and writing, as an
//     editor that keeps its file open), sharing only what SHARING names
//     (letters r, w and d for reading, writing and deleting; "-" for
//     nothing), prints "held", and keeps it open for MILLISECONDS, or with 0
//     until its standard input ends; then prints "released".
//   open-for-writing FILE
//     a program that saves FILE: opens it for writing, sharing everything,
//     and closes it at once; prints "opened", or "error N" with the system's
//     error code (32 for a sharing violation).
//   scan FOLDER
//     a scanner: opens every file that appears or changes in FOLDER for a
//     moment, sharing neither deletion nor renaming, as a virus scanner or an
//     indexer may; prints "scanning" once it has looked at the folder, and
//     on the end of its standard input "opened N", the files it opened.
//   message-text CAPTION
//     prints the text of the message box whose caption is CAPTION.
//   end-session CAPTION
//     tells the windows whose caption is CAPTION that the session ends, as
//     Windows does when the user logs off (WM_QUERYENDSESSION, then
//     WM_ENDSESSION), and prints "told N", the windows told.
//
// Every line is UTF-8 and flushed at once, so that a test can wait for it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <tuple>

#include "conversion/windows_handle.h"
#include "conversion/windows_text.h"

namespace {

void PrintLine(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
  ::FlushFileBuffers(::GetStdHandle(STD_OUTPUT_HANDLE));
}

// Returns when standard input ends (or cannot be read).
void WaitForEndOfInput() {
  char buffer[64];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
}

DWORD SharingOf(const std::wstring& letters) {
  DWORD sharing = 0;
  for (wchar_t letter : letters) {
    if (letter == L'r') sharing |= FILE_SHARE_READ;
    if (letter == L'w') sharing |= FILE_SHARE_WRITE;
    if (letter == L'd') sharing |= FILE_SHARE_DELETE;
  }
  return sharing;
}

int Hold(const std::wstring& name, const std::wstring& sharing, DWORD milliseconds, DWORD access) {
  korvane::ScopedHandle file(::CreateFileW(name.c_str(), access, SharingOf(sharing), nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    PrintLine("cannot open: error " + std::to_string(::GetLastError()));
    return 2;
  }
  PrintLine("held");
  if (milliseconds > 0) {
    ::Sleep(milliseconds);
  } else {
    WaitForEndOfInput();
  }
  file.reset();
  PrintLine("released");
  return 0;
}

int OpenForWriting(const std::wstring& name) {
  const korvane::ScopedHandle file(::CreateFileW(
      name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  PrintLine(file.valid() ? "opened" : "error " + std::to_string(::GetLastError()));
  return 0;
}

// What tells one state of a file from another: its name, length and time of
// last writing.
using FileState = std::tuple<std::wstring, ULONGLONG, ULONGLONG>;

std::atomic<bool> InputEnded{false};

DWORD WINAPI WatchInput(LPVOID) {
  WaitForEndOfInput();
  InputEnded = true;
  return 0;
}

int Scan(const std::wstring& folder) {
  const korvane::ScopedHandle watcher(::CreateThread(nullptr, 0, WatchInput, nullptr, 0, nullptr));
  std::map<FileState, bool> seen;
  int opened = 0;
  bool announced = false;
  while (!InputEnded) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const FileState state{name, (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
                              (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                  found.ftLastWriteTime.dwLowDateTime};
        if (seen.count(state) != 0) continue;
        // Read and hold a moment; a file that cannot be opened yet is tried
        // again on the next look, as a scanner would.
        const korvane::ScopedHandle file(::CreateFileW(
            (folder + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
          const DWORD error = ::GetLastError();
          if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) seen[state] = true;
          continue;
        }
        char buffer[4096];
        DWORD got = 0;
        ::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr);
        ::Sleep(20);
        seen[state] = true;
        ++opened;
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    if (!announced) {
      PrintLine("scanning");
      announced = true;
    }
    ::Sleep(2);
  }
  PrintLine("opened " + std::to_string(opened));
  return 0;
}

struct MessageBoxSearch {
  std::wstring caption;
  std::wstring text;
};

BOOL CALLBACK FindStaticText(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<MessageBoxSearch*>(context);
  wchar_t className[32];
  if (::GetClassNameW(child, className, 32) == 0 || lstrcmpiW(className, L"Static") != 0) {
    return TRUE;
  }
  wchar_t text[1024];
  const LRESULT length = ::SendMessageW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  if (length <= 0) return TRUE;
  search->text.assign(text, static_cast<std::size_t>(length));
  return FALSE;
}

BOOL CALLBACK FindMessageBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<MessageBoxSearch*>(context);
  wchar_t className[32];
  wchar_t caption[256];
  if (::GetClassNameW(window, className, 32) == 0 || lstrcmpW(className, L"#32770") != 0 ||
      ::GetWindowTextW(window, caption, 256) == 0 || search->caption != caption) {
    return TRUE;
  }
  ::EnumChildWindows(window, FindStaticText, context);
  return search->text.empty();
}

int MessageText(const std::wstring& caption) {
  MessageBoxSearch search{caption, L""};
  ::EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&search));
  if (search.text.empty()) return 1;
  PrintLine(korvane::Narrow(search.text));
  return 0;
}

struct SessionEnd {
  std::wstring caption;
  int told = 0;
};

BOOL CALLBACK TellSessionEnds(HWND window, LPARAM context) {
  auto* end = reinterpret_cast<SessionEnd*>(context);
  wchar_t caption[256];
  if (::GetWindowTextW(window, caption, 256) == 0 || end->caption != caption) return TRUE;
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                        &answer);
  if (::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                            &answer) != 0) {
    ++end->told;
  }
  return TRUE;
}

int EndSession(const std::wstring& caption) {
  SessionEnd end{caption};
  ::EnumWindows(TellSessionEnds, reinterpret_cast<LPARAM>(&end));
  PrintLine("told " + std::to_string(end.told));
  return end.told > 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"hold" && (argc == 5 || (argc == 6 && std::wstring(argv[5]) == L"write"))) {
    const DWORD access = argc == 6 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    return Hold(argv[2], argv[3], static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)), access);
  }
  if (mode == L"open-for-writing" && argc == 3) return OpenForWriting(argv[2]);
  if (mode == L"scan" && argc == 3) return Scan(argv[2]);
  if (mode == L"message-text" && argc == 3) return MessageText(argv[2]);
  if (mode == L"end-session" && argc == 3) return EndSession(argv[2]);
  PrintLine(
      "usage: hold FILE SHARING MILLISECONDS [write] | open-for-writing FILE | scan FOLDER | "
      "message-text CAPTION | end-session CAPTION");
  return 2;
}
