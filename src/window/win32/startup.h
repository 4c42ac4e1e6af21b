// Start-up, the message loop and the last-resort error box.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#include "window/handed_file.h"

namespace korvane::window::win32 {

// The full path of the running executable, however long.
std::wstring ExecutablePath();

// Shows an error that escaped start-up or a handler in a modal box owned by
// `owner` (may be null): the stop icon and OK, captioned with the
// application title, the text by ErrorBoxText from the UTF-8 `message`.
void ShowException(HWND owner, const std::string& message) noexcept;

// Runs `handler`. Whatever it throws is shown with ShowException and goes no
// further: no exception may cross a Win32 callback. Returns true when the
// handler returned normally.
template <typename Handler>
bool CatchAndShow(HWND owner, Handler&& handler) noexcept {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    ShowException(owner, error.what());
  } catch (...) {
    ShowException(owner, std::string());
  }
  return false;
}

// The file that the program's command line hands the window: its first
// argument (a file dropped onto the program's icon, sent with "Send to"),
// as FileFromArguments takes it.
HandedFile HandedFileOfCommandLine();

// Creates the window, fills both name boxes with the file that the command
// line hands it, shows it and runs the message loop until it is closed.
// Throws when the window cannot be created.
void RunApplication(HINSTANCE instance);

}  // namespace korvane::window::win32
