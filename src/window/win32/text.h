// UTF-8 inside the program, UTF-16 at the Win32 API.
#pragma once

#include <windows.h>

#include <string>

#include "conversion/windows_text.h"

namespace korvane::window::win32 {

// The program's conversions, under the names the window's code uses.
using korvane::Narrow;
using korvane::Widen;

// The whole text of a window or control.
std::wstring WindowText(HWND window);

}  // namespace korvane::window::win32
