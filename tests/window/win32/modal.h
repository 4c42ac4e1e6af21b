// Handles the modal boxes and dialogs that a click opens, as a user would:
// a timer, which their message loops go on serving, finds each one.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace korvane::test {

// Runs `action`, which may open modal dialogs of this thread, and hands each
// dialog that shows to `handle`, which must close it (a dialog still open
// after 5 s is closed and counted as a failure). Returns how many dialogs
// showed.
int WithModalDialogs(const std::function<void()>& action,
                     const std::function<void(HWND dialog)>& handle);

// The texts and controls of a message box.
struct MessageBoxContents {
  std::wstring caption;
  std::wstring text;
  HICON icon = nullptr;
  int buttons = 0;  // how many buttons it offers
};
MessageBoxContents ReadMessageBox(HWND box);

// Serves the thread's messages until none are left.
void ProcessMessages();

// Presses the OK button of a message box.
void PressOk(HWND box);

}  // namespace korvane::test
