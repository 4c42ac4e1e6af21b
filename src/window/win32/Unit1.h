// The converter window on Windows: two name boxes, a browse, a convert and
// an exit button, built with the Win32 API from the shared form definition.
#pragma once

#include <windows.h>
// after windows.h, which they need
#include <commdlg.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion_in_window.h"
#include "gdi_object.h"
#include "progress_form.h"
#include "window/form_definition.h"

// The open dialog's settings for one browse; the texts it points to live
// beside it.
struct TOpenDialog {
  OPENFILENAMEW Options{};
  std::wstring Filter;  // description and pattern pairs, each ended by a zero
  std::wstring InitialDir;
  std::wstring DefaultExt;
  std::vector<wchar_t> FileName;  // room for the longest path Windows takes
};

class TForm1 {
 public:
  // Creates the window, hidden, with its controls laid out for its dpi.
  // Throws std::runtime_error when Windows cannot create it.
  explicit TForm1(HINSTANCE instance);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle = nullptr;
  HWND Panel1 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Edit1 = nullptr;  // source name
  HWND Edit2 = nullptr;  // destination name
  HWND Button1 = nullptr;
  std::unique_ptr<TOpenDialog> OpenDialog1;  // made anew for every browse
  HWND Button2 = nullptr;
  HWND Button3 = nullptr;
  // The progress window of a long conversion while it shows; otherwise null.
  std::unique_ptr<ConversionProgressWindow> ProgressWindow;
  // Sees each progress report of a conversion before the window does, on
  // the worker thread; empty in the program, tests make conversions slow.
  korvane::ProgressObserver ProgressWatcher;

  // Centres the window on the work area of its monitor and shows it.
  void Show();

  // Browse: lets the user pick an existing file and puts its full path into
  // both name boxes; a cancelled dialog changes neither.
  void Button1Click();
  // Convert: converts the source box's file into the destination box's name
  // on a worker thread and shows the outcome in one message box owned by the
  // window. Meanwhile the window takes no input (it is disabled, as under a
  // modal dialog) but keeps repainting, and the wait cursor stays; once the
  // conversion has run for ProgressShownAfterMilliseconds, ProgressWindow
  // shows over the window. キャンセル, Escape or the close box of either
  // window stop the conversion, which then reports ConvertCancelled and
  // leaves the destination as it was; after the main window's close box the
  // window closes once the box is answered.
  void Button2Click();
  // Exit: closes the window, which ends the message loop with exit code 0.
  void Button3Click();
  // Makes OpenDialog1 anew for a browse: an existing file, the data-file
  // filter first, the program folder, no name to start with, and the
  // process's working folder left as it is.
  void ConfigureOpenDialog();
  // Runs when the window first becomes active: records ProgramDirectory and
  // builds the header template. Later calls change nothing.
  void FormActivate();

  // Fills both name boxes with the file `fileName` (absolute, UTF-8) as
  // choosing it in the open dialog does: the file handed over on the command
  // line (a file dropped onto the program's icon, "Send to").
  void OpenHandedFile(const std::string& fileName);

  // The control `id` of the form definition.
  HWND ControlWindow(korvane::window::ControlId id) const;

  // The dpi that the layout and the font are scaled for.
  UINT Dpi() const { return dpi_; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Handles `message`; returns false to leave it to DefWindowProc.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void CreateControls(HINSTANCE instance);
  // Lays out the form, its controls and their font for `dpi`.
  void ApplyDpi(UINT dpi);
  // Puts `path` into both name boxes and tells screen readers so.
  void SetBothNames(const std::wstring& path);
  // A box has changed: what SetBothNames told no longer holds.
  void ForgetBrowsedNames();
  // A file dropped onto a name box fills that box, one dropped elsewhere
  // both.
  void DropFiles(HDROP drop);
  void Activated(bool active);

  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  korvane::window::win32::GdiObject<HFONT> font_;
  HWND focus_ = nullptr;  // the control that had the focus when the window was left
  bool activated_ = false;
  bool browsedNamesTold_ = false;  // 参照... describes the boxes' contents
  // The conversion the window shows, while the convert button's flow runs.
  korvane::window::win32::ConversionInWindow* conversion_ = nullptr;
};

// The one window, set while the message loop runs.
extern TForm1* Form1;

// The folder of the running executable (UTF-8), without its trailing
// separator except at a drive's root ("C:\").
extern std::string ProgramDirectory;
