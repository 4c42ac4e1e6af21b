// What screen readers hear of the Windows window beyond the controls' own
// texts: names and descriptions given to windows through the system's
// annotation service (Dynamic Annotation, MSAA), and the kind of each
// message box.
#pragma once

#include <windows.h>

#include <string>

namespace korvane::window::win32 {

// Gives `window` the accessible name `name` (empty: leaves it) and the
// description `description` (empty: removes it), both UTF-8, for itself
// and its client area. Does nothing where the service is missing: the
// window then keeps its own texts.
void Annotate(HWND window, const std::string& name, const std::string& description);

// MessageBoxW, with the box's kind (MessageBoxKindText) as its accessible
// description, as its icon shows it.
int MessageBoxTellingItsKind(HWND owner, const std::wstring& text, const std::wstring& caption,
                             unsigned flags);

}  // namespace korvane::window::win32
