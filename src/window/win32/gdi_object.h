// Ownership of GDI objects (fonts, bitmaps, brushes), of which the system
// lets a process hold only so many: each is deleted once, when it goes. Give
// windows a new font first, then move it in: the old one is deleted then.
#pragma once

#include <windows.h>

#include "conversion/windows_handle.h"

namespace korvane::window::win32 {

template <typename Object>
struct GdiObjectTraits {
  using Value = Object;
  static Object Empty() { return nullptr; }
  static bool Holds(Object object) { return object != nullptr; }
  static void Free(Object object) { ::DeleteObject(object); }
};

template <typename Object>
using GdiObject = OwnedObject<GdiObjectTraits<Object>>;

}  // namespace korvane::window::win32
