#include "progress_form.h"

#include <commctrl.h>

#include <stdexcept>
#include <utility>

#include "accessibility.h"
#include "conversion/convert_data_file.h"
#include "dpi.h"
#include "startup.h"
#include "text.h"
#include "window/conversion_progress.h"

namespace {

using korvane::window::Rect;
using korvane::window::win32::Scale;
using korvane::window::win32::Widen;

constexpr wchar_t ProgressClassName[] = L"KorvaneConverterProgress";
constexpr DWORD ProgressStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD ProgressExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int CancelButtonId = 100;  // clear of IDCANCEL, which Escape sends

void RegisterProgressClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW progress = {};
  progress.cbSize = sizeof progress;
  if (::GetClassInfoExW(instance, ProgressClassName, &progress)) return;
  progress.lpfnWndProc = procedure;
  progress.hInstance = instance;
  progress.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  progress.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  progress.lpszClassName = ProgressClassName;
  if (!::RegisterClassExW(&progress)) {
    throw std::runtime_error("cannot register the progress window class");
  }
}

}  // namespace

ConversionProgressWindow::ConversionProgressWindow(HWND owner, HFONT font, UINT dpi,
                                                   const std::wstring& fileName,
                                                   std::function<void()> stop)
    : stop_(std::move(stop)) {
  const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(owner, GWLP_HINSTANCE));
  RegisterProgressClass(instance, WindowProcedure);

  const std::wstring caption = Widen(korvane::ConverterCaption);
  ::CreateWindowExW(ProgressExStyle, ProgressClassName, caption.c_str(), ProgressStyle, 0, 0,
                    korvane::window::ProgressClientWidth * 2,
                    korvane::window::ProgressClientHeight * 2, owner, nullptr, instance, this);
  if (Handle == nullptr) throw std::runtime_error("cannot create the progress window");
  // Centred over the owner.
  const SIZE size = korvane::window::win32::WindowSizeAround(
      Handle, korvane::window::ProgressClientWidth, korvane::window::ProgressClientHeight, dpi);
  RECT over;
  ::GetWindowRect(owner, &over);
  ::SetWindowPos(Handle, nullptr, (over.left + over.right - size.cx) / 2,
                 (over.top + over.bottom - size.cy) / 2, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);

  const auto create = [&](const wchar_t* className, const std::wstring& text, DWORD style,
                          const Rect& unscaled, int id) {
    const Rect rect = Scale(unscaled, dpi);
    HWND control = ::CreateWindowExW(
        0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, rect.left, rect.top, rect.width,
        rect.height, Handle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (control == nullptr) throw std::runtime_error("cannot create a control");
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  };
  Message = create(L"STATIC", Widen(korvane::window::ProgressMessageText), SS_LEFT | SS_NOPREFIX,
                   korvane::window::ProgressMessageRect, 0);
  // A long path keeps its end, the part that tells files apart.
  FileName = create(L"STATIC", fileName, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
                    korvane::window::ProgressFileNameRect, 0);
  Bar = create(PROGRESS_CLASSW, L"", 0, korvane::window::ProgressBarRect, 0);
  // A range of 32 bits: PBM_SETRANGE takes only 16.
  ::SendMessageW(Bar, PBM_SETRANGE32, 0, korvane::window::ProgressBarSteps);
  CancelButton =
      create(L"BUTTON", Widen(korvane::window::ProgressCancelText), WS_TABSTOP | BS_PUSHBUTTON,
             korvane::window::ProgressCancelRect, CancelButtonId);
  // Screen readers name the window by what it shows the progress of, and
  // tell the file; the caption stays the program's.
  korvane::window::win32::Annotate(Handle, korvane::window::ProgressMessageText,
                                   korvane::window::win32::Narrow(fileName));
  ::ShowWindow(Handle, SW_SHOW);
  ::SetFocus(CancelButton);
}

ConversionProgressWindow::~ConversionProgressWindow() {
  if (Handle != nullptr) ::DestroyWindow(Handle);
}

void ConversionProgressWindow::SetProgress(std::int64_t done, std::int64_t total) {
  ::SendMessageW(Bar, PBM_SETPOS, korvane::window::ProgressBarPosition(done, total), 0);
}

void ConversionProgressWindow::ShowSaving() {
  const LONG_PTR style = ::GetWindowLongPtrW(Bar, GWL_STYLE);
  if ((style & PBS_MARQUEE) != 0) return;
  ::SetWindowTextW(Message, Widen(korvane::window::ProgressSavingText).c_str());
  // The bar learns of its new style from the change itself (WM_STYLECHANGED);
  // the animation runs only once it is started, at the control's own pace.
  ::SetWindowLongPtrW(Bar, GWL_STYLE, style | PBS_MARQUEE);
  ::SendMessageW(Bar, PBM_SETMARQUEE, TRUE, 0);
  // Screen readers name the window by what it now does, still about its file.
  korvane::window::win32::Annotate(
      Handle, korvane::window::ProgressSavingText,
      korvane::window::win32::Narrow(korvane::window::win32::WindowText(FileName)));
}

void ConversionProgressWindow::RequestStop() { stop_(); }

LRESULT CALLBACK ConversionProgressWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                           LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<ConversionProgressWindow*>(
        reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->Handle = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form =
      reinterpret_cast<ConversionProgressWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND: {
      // キャンセル; IDCANCEL: Escape, from the dialog manager; IDOK: Enter,
      // which presses キャンセル when it has the focus, as it does at first.
      const bool enterOnCancel = LOWORD(wParam) == IDOK && ::GetFocus() == form->CancelButton;
      if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == CancelButtonId || enterOnCancel) {
        korvane::window::win32::CatchAndShow(window, [&] { form->RequestStop(); });
      }
      return 0;
    }
    case WM_CLOSE:
      // The close box stops the conversion; the window stays until it has.
      korvane::window::win32::CatchAndShow(window, [&] { form->RequestStop(); });
      return 0;
    case WM_SETCURSOR:
      // The wait cursor stays over the whole program while it converts.
      ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
      return TRUE;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      form->Handle = nullptr;
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}
