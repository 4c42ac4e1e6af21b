/*
 * Runs an action while a thread timer polls every 20 ms for visible standard dialogs (class
 * "#32770") of this thread, and hands each new one once to the caller's handler. The timer still
 * fires because the modal loops of these dialogs dispatch this thread's messages. CurrentWatch
 * links the timer callback to the running call, and nested calls save and restore it. A dialog
 * handed over and still open after 250 polls is failed and ended with IDCANCEL.
 */
#include "modal.h"

#include <gtest/gtest.h>

#include <set>

#include "text.h"

namespace korvane::test {
namespace {

constexpr UINT PollMilliseconds = 20;
// 5000 / 20 = 250 polls, about 5 s.
constexpr int GiveUpAfterPolls = 5000 / PollMilliseconds;

// What the running WithModalDialogs call needs in its timer.
struct Watch {
  const std::function<void(HWND)>* handle = nullptr;
  std::set<HWND> seen;
  int polls = 0;
  bool handling = false;
};
// Set only while WithModalDialogs runs; Poll dereferences it, so the timer is killed before it is
// restored.
Watch* CurrentWatch = nullptr;

bool IsDialogOfThisThread(HWND window) {
  // Longer class names are cut to 15 characters, which can never equal "#32770".
  wchar_t className[16] = {};
  ::GetClassNameW(window, className, 16);
  return std::wstring(className) == L"#32770" && ::IsWindowVisible(window) &&
         ::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId();
}

HWND FindOpenDialog() {
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM result) -> BOOL {
        if (!IsDialogOfThisThread(window)) return TRUE;
        *reinterpret_cast<HWND*>(result) = window;
        // FALSE stops the enumeration at the first dialog found.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

void CALLBACK Poll(HWND, UINT, UINT_PTR, DWORD) {
  Watch& watch = *CurrentWatch;
  if (watch.handling) return;  // the handler's own waiting runs timers too
  HWND dialog = FindOpenDialog();
  if (dialog == nullptr) return;
  // The counter grows on each poll that finds an already handled dialog and restarts only when a
  // new one is handed over.
  if (watch.seen.count(dialog) != 0) {
    // Handed over before and still open: give it time to close, then close it.
    if (++watch.polls > GiveUpAfterPolls) {
      ADD_FAILURE() << "the handler left the dialog open";
      ::EndDialog(dialog, IDCANCEL);
    }
    return;
  }
  watch.polls = 0;
  watch.seen.insert(dialog);
  watch.handling = true;
  (*watch.handle)(dialog);
  watch.handling = false;
}

BOOL CALLBACK CollectControl(HWND control, LPARAM contents) {
  auto& box = *reinterpret_cast<MessageBoxContents*>(contents);
  wchar_t className[16] = {};
  ::GetClassNameW(control, className, 16);
  const std::wstring kind(className);
  const LONG style = ::GetWindowLongW(control, GWL_STYLE);
  if (_wcsicmp(kind.c_str(), L"Button") == 0 && (style & WS_VISIBLE)) ++box.buttons;
  if (_wcsicmp(kind.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
    box.icon = reinterpret_cast<HICON>(::SendMessageW(control, STM_GETICON, 0, 0));
  }
  return TRUE;
}

}  // namespace

int WithModalDialogs(const std::function<void()>& action, const std::function<void(HWND)>& handle) {
  Watch watch;
  watch.handle = &handle;
  Watch* outer = CurrentWatch;
  CurrentWatch = &watch;
  // With no window, the callback runs from whichever message loop of this thread dispatches
  // WM_TIMER.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, PollMilliseconds, Poll);
  action();
  ::KillTimer(nullptr, timer);
  CurrentWatch = outer;
  return static_cast<int>(watch.seen.size());
}

MessageBoxContents ReadMessageBox(HWND box) {
  MessageBoxContents contents;
  contents.caption = window::win32::WindowText(box);
  // Message boxes put their text in the static control with id 0xFFFF.
  contents.text = window::win32::WindowText(::GetDlgItem(box, 0xFFFF));
  ::EnumChildWindows(box, CollectControl, reinterpret_cast<LPARAM>(&contents));
  return contents;
}

void ProcessMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void PressOk(HWND box) { ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0); }

}  // namespace korvane::test
