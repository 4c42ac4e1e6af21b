// Saves a picture of the converter window as shown on the screen, frame
// included, with example names in its boxes, as a 24-bit BMP file. Run under
// Wine with Wine drawing the window frames (scripts/screenshot-windows).
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Unit1.h"
#include "gdi_object.h"
#include "startup.h"

namespace {

// Serves the thread's messages for `milliseconds`.
void ProcessMessagesFor(DWORD milliseconds) {
  const ULONGLONG end = ::GetTickCount64() + milliseconds;
  while (::GetTickCount64() < end) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(10);
  }
}

// Copies `area` of the screen into a bottom-up 24-bit BMP file at `path`.
bool SaveScreenArea(const RECT& area, const wchar_t* path) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const int stride = (width * 3 + 3) & ~3;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  const korvane::window::win32::GdiObject<HBITMAP> bitmap(
      ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  HGDIOBJ previous = ::SelectObject(memory, bitmap.get());
  const bool copied =
      ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
  ::GdiFlush();

  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * height);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride) * height);
  const bool written = copied && out.good();

  ::SelectObject(memory, previous);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshot OUTPUT.bmp\n");
    return 2;
  }
  int status = 1;
  korvane::window::win32::CatchAndShow(nullptr, [&] {
    TForm1 form(::GetModuleHandleW(nullptr));
    ::SetWindowTextW(form.Edit1, L"C:\\Users\\user\\コルヴァネ\\data.mdt");
    ::SetWindowTextW(form.Edit2, L"C:\\Users\\user\\コルヴァネ\\data-release.mdt");
    form.Show();
    ProcessMessagesFor(1000);
    RECT frame;
    ::GetWindowRect(form.Handle, &frame);
    status = SaveScreenArea(frame, argv[1]) ? 0 : 1;
  });
  return status;
}
