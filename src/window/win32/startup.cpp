#include "startup.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "conversion/convert_data_file.h"
#include "text.h"
#include "window/form_definition.h"
#include "window/handed_file.h"

namespace korvane::window::win32 {

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut off: try again with more room
  }
}

void ShowException(HWND owner, const std::string& message) noexcept {
  // A box would close at once on a quit already posted (the window was
  // destroyed on the way out): hold the quit back until the box is closed.
  MSG quit;
  const bool quitting = ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  try {
    const std::wstring text = Widen(ErrorBoxText(message));
    const std::wstring title = Widen(ApplicationTitle(Narrow(ExecutablePath())));
    ::MessageBoxW(owner, text.c_str(), title.c_str(), MessageBoxIconError | MessageBoxOk);
  } catch (...) {
    // Out of memory while building the texts: show the box without them.
    ::MessageBoxW(owner, L"", nullptr, MessageBoxIconError | MessageBoxOk);
  }
  if (quitting) ::PostQuitMessage(static_cast<int>(quit.wParam));
}

HandedFile HandedFileOfCommandLine() {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> arguments(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  if (!arguments || count < 2) return {};
  // Only the first argument is a file to open; a name with no exact UTF-8
  // form (an unpaired surrogate) names none, for a changed character would
  // name another file.
  std::string first;
  if (!NarrowExactly(arguments.get()[1], &first)) {
    return {"",
            "korvane-converter: the first argument is not an existing file; the name boxes "
            "stay empty\n"};
  }
  return FileFromArguments({first});
}

void RunApplication(HINSTANCE instance) {
  const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  const HandedFile handed = HandedFileOfCommandLine();
  std::fputs(handed.complaint.c_str(), stderr);
  TForm1 form(instance);
  Form1 = &form;
  if (!handed.path.empty()) form.OpenHandedFile(handed.path);
  form.Show();
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The dialog manager gives the window Tab and the arrow keys.
    if (::IsWindow(form.Handle) && ::IsDialogMessageW(form.Handle, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  Form1 = nullptr;
}

}  // namespace korvane::window::win32
