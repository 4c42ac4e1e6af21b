// Sizes at the window's dots per inch. The form definition gives every size
// at 96 dpi, the system's default; a screen set larger scales them all alike.
#pragma once

#include <windows.h>

#include "window/form_definition.h"

namespace korvane::window::win32 {

// `value`, given at 96 dpi, at `dpi`, rounded to the nearest pixel.
inline int Scale(int value, UINT dpi) {
  return ::MulDiv(value, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// `rect`, given at 96 dpi, at `dpi`.
inline Rect Scale(const Rect& rect, UINT dpi) {
  return {Scale(rect.left, dpi), Scale(rect.top, dpi), Scale(rect.width, dpi),
          Scale(rect.height, dpi)};
}

// The outer size that gives `window`, with the frame it has now, a client
// area of `clientWidth` by `clientHeight` (given at 96 dpi) at `dpi`.
inline SIZE WindowSizeAround(HWND window, int clientWidth, int clientHeight, UINT dpi) {
  RECT frame;
  RECT client;
  ::GetWindowRect(window, &frame);
  ::GetClientRect(window, &client);
  return {(frame.right - frame.left) - client.right + Scale(clientWidth, dpi),
          (frame.bottom - frame.top) - client.bottom + Scale(clientHeight, dpi)};
}

}  // namespace korvane::window::win32
