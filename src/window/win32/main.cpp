// The converter window's entry point. The first command-line argument is a
// file to open (a file dropped onto the program's icon); the exit code is 0
// in every case, also after an error was shown.
#include <windows.h>

#include "startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  korvane::window::win32::CatchAndShow(nullptr,
                                       [&] { korvane::window::win32::RunApplication(instance); });
  return 0;
}
