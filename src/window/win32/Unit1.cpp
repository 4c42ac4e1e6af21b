#include "Unit1.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "accessibility.h"
#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/pending_temporaries.h"
#include "dpi.h"
#include "startup.h"
#include "text.h"
#include "window/conversion_flow.h"
#include "window/form_definition.h"
#include "window/handed_file.h"
#include "window/window_report.h"

TForm1* Form1 = nullptr;
std::string ProgramDirectory;

namespace {

using korvane::window::ControlId;
using korvane::window::ControlKind;
using korvane::window::FormControl;
using korvane::window::FormControls;
using korvane::window::win32::GdiObject;
using korvane::window::win32::Narrow;
using korvane::window::win32::Scale;
using korvane::window::win32::Widen;
using korvane::window::win32::WindowText;

constexpr wchar_t FormClassName[] = L"KorvaneConverterForm";
constexpr wchar_t PanelClassName[] = L"KorvaneConverterPanel";

// A fixed-size dialog frame whose caption has only the close box.
constexpr DWORD FormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// Control identifiers stay clear of IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Escape: the window has no default or cancel
// button.
constexpr int FirstControlId = 100;

// Long enough for any path Windows accepts.
constexpr std::size_t LongestPath = 32768;

// Where each control of the form definition is kept.
HWND TForm1::*MemberFor(ControlId id) {
  switch (id) {
    case ControlId::Panel1:
      return &TForm1::Panel1;
    case ControlId::Label1:
      return &TForm1::Label1;
    case ControlId::Edit1:
      return &TForm1::Edit1;
    case ControlId::Label2:
      return &TForm1::Label2;
    case ControlId::Edit2:
      return &TForm1::Edit2;
    case ControlId::Button1:
      return &TForm1::Button1;
    case ControlId::Button2:
      return &TForm1::Button2;
    case ControlId::Button3:
      return &TForm1::Button3;
  }
  throw std::logic_error("a control id without a member");
}

// The panel: a lowered bevel around its controls, whose notifications it
// passes on to the form. It keeps the font it is given, like every control.
LRESULT CALLBACK PanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFONT:
      ::SetWindowLongPtrW(panel, 0, static_cast<LONG_PTR>(wParam));
      return 0;
    case WM_GETFONT:
      return ::GetWindowLongPtrW(panel, 0);
    case WM_COMMAND:
    case WM_NOTIFY:
      return ::SendMessageW(::GetParent(panel), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(panel, &paint);
      RECT area;
      ::GetClientRect(panel, &area);
      ::DrawEdge(dc, &area, BDR_SUNKENOUTER, BF_RECT);
      ::EndPaint(panel, &paint);
      return 0;
    }
    default:
      return ::DefWindowProcW(panel, message, wParam, lParam);
  }
}

void RegisterClasses(HINSTANCE instance, WNDPROC formProcedure) {
  WNDCLASSEXW form = {};
  form.cbSize = sizeof form;
  if (!::GetClassInfoExW(instance, FormClassName, &form)) {
    form.lpfnWndProc = formProcedure;
    form.hInstance = instance;
    form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = FormClassName;
    form.hIcon = static_cast<HICON>(
        ::LoadImageW(instance, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    form.hIconSm = static_cast<HICON>(::LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                   ::GetSystemMetrics(SM_CXSMICON),
                                                   ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (!::RegisterClassExW(&form)) throw std::runtime_error("cannot register the window class");
  }
  WNDCLASSEXW panel = {};
  panel.cbSize = sizeof panel;
  if (!::GetClassInfoExW(instance, PanelClassName, &panel)) {
    panel.lpfnWndProc = PanelProcedure;
    panel.cbWndExtra = sizeof(HFONT);
    panel.hInstance = instance;
    panel.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    panel.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    panel.lpszClassName = PanelClassName;
    if (!::RegisterClassExW(&panel)) throw std::runtime_error("cannot register the panel class");
  }
}

struct WindowKind {
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
};

WindowKind KindOf(ControlKind kind) {
  constexpr DWORD child = WS_CHILD | WS_VISIBLE;
  switch (kind) {
    case ControlKind::Panel:
      return {PanelClassName, child, WS_EX_CONTROLPARENT};
    case ControlKind::Label:
      return {L"STATIC", child | SS_LEFT | SS_NOPREFIX, 0};
    case ControlKind::Edit:
      return {L"EDIT", child | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::Button:
      return {L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, 0};
  }
  throw std::logic_error("unknown control kind");
}

}  // namespace

TForm1::TForm1(HINSTANCE instance) {
  RegisterClasses(instance, WindowProcedure);
  const std::wstring caption = Widen(korvane::ConverterCaption);
  // WM_NCCREATE stores `this` and the handle.
  // Any size with a client area will do: ApplyDpi sets the right one, and
  // Show centres the window.
  ::CreateWindowExW(FormExStyle, FormClassName, caption.c_str(), FormStyle, 0, 0,
                    korvane::window::ClientWidth * 2, korvane::window::ClientHeight * 2, nullptr,
                    nullptr, instance, this);
  if (Handle == nullptr) throw std::runtime_error("cannot create the window");
  HICON icon = static_cast<HICON>(
      ::LoadImageW(instance, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  if (icon != nullptr) ::SendMessageW(Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  CreateControls(instance);
  ApplyDpi(::GetDpiForWindow(Handle));
  ::DragAcceptFiles(Handle, TRUE);
}

TForm1::~TForm1() {
  if (Handle != nullptr) ::DestroyWindow(Handle);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls(HINSTANCE instance) {
  for (const FormControl& control : FormControls) {
    const WindowKind kind = KindOf(control.kind);
    const int controlId = FirstControlId + static_cast<int>(control.id);
    HWND window = ::CreateWindowExW(kind.exStyle, kind.className, Widen(control.text).c_str(),
                                    kind.style, 0, 0, 0, 0, control.inPanel ? Panel1 : Handle,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)),
                                    instance, nullptr);
    if (window == nullptr) throw std::runtime_error("cannot create a control");
    this->*MemberFor(control.id) = window;
  }
  // Tab visits the controls in the order of the windows' stacking, and the
  // system's accessibility names a box after the label just before it: tab
  // stops in tab order, each after the label that names it.
  const std::vector<const FormControl*> tabStops = korvane::window::PanelTabStops();
  for (const FormControl* control : tabStops) {
    for (const FormControl* stacked : {korvane::window::NamingLabel(*control), control}) {
      if (stacked == nullptr) continue;
      ::SetWindowPos(this->*MemberFor(stacked->id), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  focus_ = this->*MemberFor(tabStops.front()->id);
}

HWND TForm1::ControlWindow(ControlId id) const { return this->*MemberFor(id); }

void TForm1::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  GdiObject<HFONT> font(::CreateFontW(
      Scale(korvane::window::FontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
      SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
      DEFAULT_PITCH | FF_DONTCARE, Widen(korvane::window::FontName).c_str()));
  for (const FormControl& control : FormControls) {
    HWND window = this->*MemberFor(control.id);
    const korvane::window::Rect rect = Scale(control.rect, dpi);
    ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.width, rect.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  }
  // The old font goes only now that no control uses it.
  font_ = std::move(font);

  const SIZE size = korvane::window::win32::WindowSizeAround(Handle, korvane::window::ClientWidth,
                                                             korvane::window::ClientHeight, dpi);
  ::SetWindowPos(Handle, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Show() {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(Handle, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT frame;
  ::GetWindowRect(Handle, &frame);
  const RECT& work = monitor.rcWork;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  ::SetWindowPos(Handle, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(Handle, SW_SHOW);
  ::SetForegroundWindow(Handle);
}

void TForm1::FormActivate() {
  if (activated_) return;
  activated_ = true;
  ProgramDirectory =
      korvane::window::ProgramDirectoryOf(Narrow(korvane::window::win32::ExecutablePath()));
  korvane::BuildHeaderTemplate();
}

void TForm1::ConfigureOpenDialog() {
  OpenDialog1 = std::make_unique<TOpenDialog>();
  TOpenDialog& dialog = *OpenDialog1;
  for (const korvane::window::FileFilter& filter : korvane::window::OpenDialogFilters) {
    dialog.Filter += Widen(filter.description) + L'\0' + Widen(filter.pattern) + L'\0';
  }
  dialog.InitialDir = Widen(ProgramDirectory);
  dialog.DefaultExt = Widen(korvane::window::OpenDialogDefaultExtension);
  dialog.FileName.assign(LongestPath, L'\0');

  OPENFILENAMEW& options = dialog.Options;
  options.lStructSize = sizeof options;
  options.hwndOwner = Handle;
  options.lpstrFilter = dialog.Filter.c_str();
  options.nFilterIndex = 1;
  options.lpstrFile = dialog.FileName.data();
  options.nMaxFile = static_cast<DWORD>(dialog.FileName.size());
  options.lpstrInitialDir = dialog.InitialDir.c_str();
  options.lpstrDefExt = dialog.DefaultExt.c_str();
  // The working folder stays the one the program started in, which a
  // relative name typed into a box is resolved against.
  options.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
}

void TForm1::Button1Click() {
  FormActivate();
  ConfigureOpenDialog();
  const bool chosen = ::GetOpenFileNameW(&OpenDialog1->Options) != FALSE;
  // The focus is back on 参照..., however the dialog ended.
  focus_ = Button1;
  ::SetFocus(Button1);
  if (chosen) SetBothNames(OpenDialog1->FileName.data());
}

void TForm1::OpenHandedFile(const std::string& fileName) { SetBothNames(Widen(fileName)); }

void TForm1::SetBothNames(const std::wstring& path) {
  ::SetWindowTextW(Edit1, path.c_str());
  ::SetWindowTextW(Edit2, path.c_str());
  // Screen readers tell what the boxes now hold along with 参照..., which
  // has the focus after a browse; it holds until a box is edited.
  const std::string name = Narrow(path);
  korvane::window::win32::Annotate(Button1, std::string(),
                                   korvane::window::BrowsedNamesText(name, name));
  browsedNamesTold_ = true;
}

void TForm1::ForgetBrowsedNames() {
  if (!browsedNamesTold_) return;
  browsedNamesTold_ = false;
  korvane::window::win32::Annotate(Button1, std::string(), std::string());
}

void TForm1::Button2Click() {
  if (conversion_ != nullptr) return;  // one conversion at a time
  // The header template must exist before any conversion.
  FormActivate();
  const std::wstring sourceText = WindowText(Edit1);
  korvane::window::win32::ConversionInWindow shown(Handle, font_.get(), dpi_, sourceText,
                                                   ProgressWindow, focus_);
  // A name with no exact UTF-8 form (an unpaired surrogate) is not converted
  // at all: a changed character would name another file.
  std::string sourceName;
  std::string destinationName;
  if (!korvane::NarrowExactly(sourceText, &sourceName)) {
    shown.ShowReport(korvane::window::ReportUnusableName(korvane::window::UnusableName::Source));
    return;
  }
  if (!korvane::NarrowExactly(WindowText(Edit2), &destinationName)) {
    shown.ShowReport(
        korvane::window::ReportUnusableName(korvane::window::UnusableName::Destination));
    return;
  }
  conversion_ = &shown;
  try {
    korvane::window::ConversionFlow(shown, ProgressWatcher).Run(sourceName, destinationName);
  } catch (...) {
    conversion_ = nullptr;
    throw;
  }
  conversion_ = nullptr;
}

void TForm1::Button3Click() { ::SendMessageW(Handle, WM_CLOSE, 0, 0); }

namespace {

// The files of `drop` in UTF-8; empty for a name with no exact UTF-8 form
// (an unpaired surrogate), which a changed character would make another.
std::vector<std::optional<std::string>> DroppedPaths(HDROP drop) {
  std::vector<std::optional<std::string>> paths;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    std::string utf8;
    paths.push_back(korvane::NarrowExactly(path, &utf8) ? std::optional(utf8) : std::nullopt);
  }
  return paths;
}

}  // namespace

void TForm1::DropFiles(HDROP drop) {
  const std::optional<std::string> file = korvane::window::OneDroppedFile(DroppedPaths(drop));
  POINT point = {};
  ::DragQueryPoint(drop, &point);  // in the client area, at the window's dpi
  ::DragFinish(drop);
  if (!file) return;
  const FormControl* box = korvane::window::NameBoxAt(
      ::MulDiv(point.x, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi_)),
      ::MulDiv(point.y, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi_)));
  if (box == nullptr) {
    SetBothNames(Widen(*file));
  } else {
    ::SetWindowTextW(ControlWindow(box->id), Widen(*file).c_str());
  }
}

void TForm1::Activated(bool active) {
  if (!active) {
    HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(Handle, focus)) focus_ = focus;
    return;
  }
  FormActivate();
  ::SetFocus(focus_);
}

bool TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  if (conversion_ != nullptr && conversion_->HandleMessage(message, wParam, result)) return true;
  switch (message) {
    case korvane::window::win32::ConversionChangedMessage:
      return true;  // late word from a conversion that has ended
    case WM_ACTIVATE:
      Activated(LOWORD(wParam) != WA_INACTIVE);
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK && lParam == 0) {
        // Enter, from the dialog manager: it presses the button that has the
        // focus; in a name box it does nothing.
        HWND focus = ::GetFocus();
        if (focus == Button1 || focus == Button2 || focus == Button3) {
          ::SendMessageW(focus, BM_CLICK, 0, 0);
        }
        return true;
      }
      if (HIWORD(wParam) == EN_CHANGE) {
        ForgetBrowsedNames();
        return true;
      }
      if (HIWORD(wParam) != BN_CLICKED) return false;
      if (reinterpret_cast<HWND>(lParam) == Button1) Button1Click();
      if (reinterpret_cast<HWND>(lParam) == Button2) Button2Click();
      if (reinterpret_cast<HWND>(lParam) == Button3) Button3Click();
      return true;
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(wParam));
      return true;
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(Handle, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return true;
    }
    case WM_ENDSESSION:
      // The session ends (the user logs off, the system shuts down): the
      // system may end the process at any instant once this returns, with
      // no time to stop a conversion. Its temporary file is marked to go
      // with the process, and the conversion takes no further step.
      if (wParam != FALSE) korvane::RemoveUnplacedTemporaryFiles();
      return true;
    case WM_DESTROY:
      // The main window's closing ends the program.
      if (Form1 == this) ::PostQuitMessage(0);
      return true;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(Handle, GWLP_USERDATA, 0);
      Handle = nullptr;
      return false;
    default:
      return false;
  }
}

LRESULT CALLBACK TForm1::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->Handle = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  LRESULT result = 0;
  bool handled = false;
  if (form != nullptr) {
    // A failing handler shows the error box; the window stays open.
    korvane::window::win32::CatchAndShow(
        window, [&] { handled = form->HandleMessage(message, wParam, lParam, &result); });
  }
  return handled ? result : ::DefWindowProcW(window, message, wParam, lParam);
}
