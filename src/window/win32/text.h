// UTF-8 inside the program, UTF-16 at the Win32 API.
#pragma once

#include <windows.h>

#include <string>

namespace korvane::window::win32 {

// `utf8` as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(const std::string& utf8);

// `wide` as UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(const std::wstring& wide);

// The whole text of a window or control.
std::wstring WindowText(HWND window);

}  // namespace korvane::window::win32
