// The converter window's entry point. Command-line arguments are ignored,
// and the exit code is 0 in every case, also after an error was shown.
#include <windows.h>

#include "startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  korvane::window::win32::CatchAndShow(nullptr,
                                       [&] { korvane::window::win32::RunApplication(instance); });
  return 0;
}
