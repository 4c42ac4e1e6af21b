// The Win32 converter window driven in-process under Wine: its controls and
// their layout at two dpi, the keyboard, browsing, converting and dropping a
// file, each outcome's message box, the error box and closing.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which they need
#include <dlgs.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Unit1.h"
#include "conversion/data_file_format.h"
#include "conversion/windows_handle.h"
#include "gdi_object.h"
#include "modal.h"
#include "startup.h"
#include "support/test_files.h"
#include "text.h"
#include "window/conversion_cases.h"
#include "window/form_definition.h"
#include "window/window_report.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::ExpectedReleaseFile;
using test::MessageBoxContents;
using test::PressOk;
using test::ProcessMessages;
using test::ReadFile;
using test::ReadMessageBox;
using test::TempFolder;
using test::WithModalDialogs;
using test::WriteFile;
using window::win32::Narrow;
using window::win32::Widen;
using window::win32::WindowText;

const std::wstring Caption = L"コルヴァネβ版ファイル変換";

// The exit code of a quit posted to this thread, or -1 when none is.
int TakeQuit() {
  MSG message;
  if (!::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return -1;
  return static_cast<int>(message.wParam);
}

// A control's rectangle in its parent's client coordinates.
RECT PlaceInParent(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

LOGFONTW FontOf(HWND window) {
  LOGFONTW font = {};
  auto* handle = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
  ::GetObjectW(handle, sizeof font, &font);
  return font;
}

// Presses `key` on the focused control, through the dialog manager as the
// program's message loop does.
void PressKey(HWND form, WPARAM key) {
  for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
    MSG press = {};
    press.hwnd = ::GetFocus();
    press.message = message;
    press.wParam = key;
    if (!::IsDialogMessageW(form, &press)) {
      ::TranslateMessage(&press);
      ::DispatchMessageW(&press);
    }
  }
  ProcessMessages();
}

// A shown, active converter window.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.Show();
    ProcessMessages();
    ASSERT_EQ(form_.Handle, ::GetActiveWindow());
  }

  std::wstring InFolder(const char* name) const { return Widen(folder_ / name); }

  // Clicks `button` and hands each dialog that it opens to `handle`.
  int Click(HWND button, const std::function<void(HWND)>& handle) {
    return WithModalDialogs([&] { ::SendMessageW(button, BM_CLICK, 0, 0); },
                            [&](HWND dialog) {
                              EXPECT_FALSE(::IsWindowEnabled(form_.Handle))
                                  << "the window must wait for the dialog";
                              handle(dialog);
                            });
  }

  TForm1 form_{::GetModuleHandleW(nullptr)};
  TempFolder folder_;
};

// The window class that each kind of control of the form definition is.
const wchar_t* ClassFor(window::ControlKind kind) {
  switch (kind) {
    case window::ControlKind::Panel:
      return L"KorvaneConverterPanel";
    case window::ControlKind::Label:
      return L"Static";
    case window::ControlKind::Edit:
      return L"Edit";
    case window::ControlKind::Button:
      return L"Button";
  }
  return L"";
}

// Checks the window's client area and every control's place and font for `dpi`.
void ExpectLayoutFor(const TForm1& form, int dpi) {
  const auto scale = [dpi](LONG value) { return ::MulDiv(value, dpi, 96); };
  RECT client;
  ::GetClientRect(form.Handle, &client);
  EXPECT_EQ(scale(window::ClientWidth), client.right);
  EXPECT_EQ(scale(window::ClientHeight), client.bottom);
  for (const window::FormControl& expected : window::FormControls) {
    SCOPED_TRACE(std::string(expected.name) + " at " + std::to_string(dpi) + " dpi");
    HWND control = form.ControlWindow(expected.id);
    const RECT place = PlaceInParent(control);
    EXPECT_EQ(scale(expected.rect.left), place.left);
    EXPECT_EQ(scale(expected.rect.top), place.top);
    EXPECT_EQ(scale(expected.rect.width), place.right - place.left);
    EXPECT_EQ(scale(expected.rect.height), place.bottom - place.top);
    const LOGFONTW font = FontOf(control);
    EXPECT_EQ(scale(window::FontHeight), font.lfHeight);
    EXPECT_EQ(SHIFTJIS_CHARSET, font.lfCharSet);
    EXPECT_EQ(Widen(window::FontName), font.lfFaceName);
  }
}

TEST_F(WindowTest, LaysOutTheControlsOfTheFormDefinition) {
  EXPECT_EQ(Caption, WindowText(form_.Handle));
  const LONG style = ::GetWindowLongW(form_.Handle, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU) << "close box";
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
      << "no sizing, minimise or maximise";
  EXPECT_NE(nullptr,
            reinterpret_cast<HICON>(::SendMessageW(form_.Handle, WM_GETICON, ICON_BIG, 0)));

  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(form_.Handle, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT frame;
  ::GetWindowRect(form_.Handle, &frame);
  EXPECT_NEAR((monitor.rcWork.left + monitor.rcWork.right) / 2.0, (frame.left + frame.right) / 2.0,
              1.0);
  EXPECT_NEAR((monitor.rcWork.top + monitor.rcWork.bottom) / 2.0, (frame.top + frame.bottom) / 2.0,
              1.0);

  for (const window::FormControl& expected : window::FormControls) {
    SCOPED_TRACE(expected.name);
    HWND control = form_.ControlWindow(expected.id);
    EXPECT_EQ(0, _wcsicmp(ClassFor(expected.kind), ClassOf(control).c_str()))
        << Narrow(ClassOf(control));
    EXPECT_EQ(Widen(expected.text), WindowText(control));
    EXPECT_EQ(expected.inPanel ? form_.Panel1 : form_.Handle, ::GetParent(control));
  }
  for (HWND edit : {form_.Edit1, form_.Edit2}) {
    const LONG editStyle = ::GetWindowLongW(edit, GWL_STYLE);
    EXPECT_TRUE(editStyle & ES_AUTOHSCROLL);
    EXPECT_FALSE(editStyle & ES_MULTILINE);
    EXPECT_TRUE(editStyle & WS_TABSTOP);
  }
  for (HWND button : {form_.Button1, form_.Button2, form_.Button3}) {
    const LONG buttonStyle = ::GetWindowLongW(button, GWL_STYLE);
    EXPECT_EQ(BS_PUSHBUTTON, buttonStyle & BS_TYPEMASK) << "no default button";
    EXPECT_TRUE(buttonStyle & WS_TABSTOP);
  }
  EXPECT_EQ(96u, form_.Dpi());
  ExpectLayoutFor(form_, 96);
}

TEST_F(WindowTest, ScalesItsLayoutAndFontWithTheDpi) {
  EXPECT_EQ(::GetDpiForWindow(form_.Handle), form_.Dpi());
  RECT frame;
  ::GetWindowRect(form_.Handle, &frame);
  for (const int dpi : {144, 96}) {
    RECT suggested = {frame.left + 10, frame.top + 20, frame.right, frame.bottom};
    ::SendMessageW(form_.Handle, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(static_cast<UINT>(dpi), form_.Dpi());
    RECT moved;
    ::GetWindowRect(form_.Handle, &moved);
    EXPECT_EQ(suggested.left, moved.left);
    EXPECT_EQ(suggested.top, moved.top);
    ExpectLayoutFor(form_, dpi);
  }
}

// Laid out when created for the dpi of its screen: 96 unless the test runs
// with KORVANE_EXPECTED_DPI (set with the prefix's LogPixels).
TEST(ScreenDpi, TheWindowIsLaidOutForTheDpiOfItsScreen) {
  TForm1 form(::GetModuleHandleW(nullptr));
  form.Show();
  ProcessMessages();
  const char* expected = std::getenv("KORVANE_EXPECTED_DPI");
  const UINT dpi = expected != nullptr ? static_cast<UINT>(std::atoi(expected)) : 96;
  EXPECT_EQ(dpi, ::GetDpiForWindow(form.Handle));
  EXPECT_EQ(dpi, form.Dpi());
  ExpectLayoutFor(form, static_cast<int>(dpi));
}

TEST_F(WindowTest, FocusStartsInEdit1AndTabVisitsTheControlsInOrder) {
  EXPECT_EQ(form_.Edit1, ::GetFocus());
  for (HWND expected : {form_.Edit2, form_.Button1, form_.Button2, form_.Button3, form_.Edit1}) {
    PressKey(form_.Handle, VK_TAB);
    EXPECT_EQ(expected, ::GetFocus());
  }
  // No default or cancel button: Enter and Escape in a name box do nothing.
  const int boxes = WithModalDialogs(
      [&] {
        PressKey(form_.Handle, VK_RETURN);
        PressKey(form_.Handle, VK_ESCAPE);
      },
      [](HWND box) { PressOk(box); });
  EXPECT_EQ(0, boxes);
  EXPECT_TRUE(::IsWindowVisible(form_.Handle));
  EXPECT_EQ(form_.Edit1, ::GetFocus());

  // Enter presses the button that has the focus: both names are empty.
  ::SetFocus(form_.Button2);
  const int pressed = WithModalDialogs([&] { PressKey(form_.Handle, VK_RETURN); },
                                       [](HWND box) {
                                         EXPECT_EQ(
                                             L"変換前後のファイル名が同じため、変換できません。\n\n"
                                             L"変換元ファイル名を入力してください。",
                                             ReadMessageBox(box).text);
                                         PressOk(box);
                                       });
  EXPECT_EQ(1, pressed);
}

// The system's accessibility names a name box after the label standing just
// before it among its siblings (Wine offers no accessible objects to ask);
// Tab follows the same order and passes over the labels.
TEST_F(WindowTest, EachNameBoxStandsRightAfterTheLabelThatNamesIt) {
  std::vector<HWND> stacked;
  for (HWND child = ::GetWindow(form_.Panel1, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    stacked.push_back(child);
  }
  const std::vector<HWND> expected = {form_.Label1,  form_.Edit1,   form_.Label2, form_.Edit2,
                                      form_.Button1, form_.Button2, form_.Button3};
  EXPECT_EQ(expected, stacked);
}

TEST(FormActivate, RecordsTheProgramFolderAndBuildsTheHeaderTemplate) {
  std::memset(ReleaseHeader, 0xAB, HeaderSize);
  ProgramDirectory.clear();
  TForm1 form(::GetModuleHandleW(nullptr));
  form.Show();
  ProcessMessages();

  wchar_t program[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  EXPECT_EQ(Narrow(std::filesystem::path(program).parent_path().wstring()), ProgramDirectory);
  EXPECT_EQ(test::ExpectedReleaseHeader(0),
            std::string(reinterpret_cast<const char*>(ReleaseHeader), HeaderSize));
}

// Each browse starts afresh in the program's folder with no name and the
// data files' filter first: what the user chose or changed last time is
// gone, and nothing is added twice.
TEST_F(WindowTest, OpenDialogIsConfiguredAnewForEveryBrowse) {
  form_.ConfigureOpenDialog();
  ASSERT_NE(nullptr, form_.OpenDialog1);
  const DWORD firstFlags = form_.OpenDialog1->Options.Flags;
  form_.OpenDialog1->FileName[0] = L'x';
  form_.OpenDialog1->Options.Flags |= OFN_ENABLESIZING;
  form_.OpenDialog1->Options.nFilterIndex = 2;

  form_.ConfigureOpenDialog();

  const OPENFILENAMEW& options = form_.OpenDialog1->Options;
  // The two filters once each, the list ended by an empty entry.
  const std::wstring expectedFilter =
      std::wstring(L"データファイル(*.mdt)\0*.mdt\0すべてのファイル(*.*)\0*.*\0\0", 40);
  EXPECT_EQ(expectedFilter, std::wstring(options.lpstrFilter, expectedFilter.size()));
  EXPECT_EQ(L'\0', options.lpstrFile[0]) << "no file name to start with";
  EXPECT_EQ(firstFlags, options.Flags);
  EXPECT_EQ(1u, options.nFilterIndex);
  EXPECT_FALSE(ProgramDirectory.empty());
  EXPECT_EQ(Widen(ProgramDirectory), options.lpstrInitialDir);
}

// The file-name box of the open dialog: a combo box (cmb13), or an edit (edt1).
HWND FileNameBox(HWND dialog) {
  HWND combo = ::GetDlgItem(dialog, cmb13);
  return combo != nullptr ? combo : ::GetDlgItem(dialog, edt1);
}

std::wstring WorkingFolder() {
  std::wstring folder(::GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

TEST_F(WindowTest, BrowseFillsBothBoxesOrChangesNothingWhenCancelled) {
  WriteFile(folder_ / "save.mdt", BetaFile(1, 1));
  ::SetWindowTextW(form_.Edit1, L"keep source");
  ::SetWindowTextW(form_.Edit2, L"keep destination");
  std::wstring folder = Widen(folder_.path());
  for (wchar_t& c : folder) c = c == L'/' ? L'\\' : c;

  // Types `name` into the dialog and presses Open, or cancels when `name` is
  // empty. Any other box (a complaint of the dialog's) is a failure.
  const auto browse = [&](const std::wstring& name) {
    return Click(form_.Button1, [&](HWND dialog) {
      HWND nameBox = FileNameBox(dialog);
      if (nameBox == nullptr) {
        ADD_FAILURE() << "unexpected box: " << Narrow(ReadMessageBox(dialog).text);
        PressOk(dialog);
        return;
      }
      ::SetWindowTextW(nameBox, name.c_str());
      ::PostMessageW(dialog, WM_COMMAND, name.empty() ? IDCANCEL : IDOK, 0);
    });
  };

  EXPECT_EQ(1, browse(L""));
  EXPECT_EQ(L"keep source", WindowText(form_.Edit1));
  EXPECT_EQ(L"keep destination", WindowText(form_.Edit2));

  // A relative name typed into a box afterwards still means what it meant
  // before: the working folder stays where it was, neither the dialog's
  // first folder (the program's) nor the chosen file's.
  const std::wstring chosen = folder + L"\\save.mdt";
  const std::wstring workingFolder = WorkingFolder();
  std::filesystem::create_directory(folder_ / "start");
  ASSERT_TRUE(::SetCurrentDirectoryW((folder + L"\\start").c_str()));
  EXPECT_EQ(1, browse(chosen));
  EXPECT_EQ(0, _wcsicmp(chosen.c_str(), WindowText(form_.Edit1).c_str()))
      << Narrow(WindowText(form_.Edit1));
  EXPECT_EQ(WindowText(form_.Edit1), WindowText(form_.Edit2));
  EXPECT_EQ(0, _wcsicmp((folder + L"\\start").c_str(), WorkingFolder().c_str()))
      << "the browse changed the working folder to " << Narrow(WorkingFolder());
  ::SetCurrentDirectoryW(workingFolder.c_str());
}

// Each click shows exactly one message box owned by the window: the
// outcome's text, the caption, its icon and a single OK button.
TEST_F(WindowTest, ConvertShowsTheOutcomeInOneMessageBox) {
  WriteFile(folder_ / "in.mdt", BetaFile(2, 2));
  WriteFile(folder_ / "wrong.mdt", BetaFile(3, 2));
  WriteFile(folder_ / "converted.mdt", ExpectedReleaseFile(1));
  HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
  for (const test::ConversionCase& c : test::ConversionCases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
    LPCWSTR icon = c.icon == test::BoxIcon::Information ? IDI_INFORMATION : IDI_WARNING;
    ::SetWindowTextW(form_.Edit1, *c.source != '\0' ? InFolder(c.source).c_str() : L"");
    ::SetWindowTextW(form_.Edit2, *c.destination != '\0' ? InFolder(c.destination).c_str() : L"");
    ::SetCursor(arrow);
    const int boxes = Click(form_.Button2, [&](HWND box) {
      EXPECT_EQ(form_.Handle, ::GetWindow(box, GW_OWNER));
      const MessageBoxContents contents = ReadMessageBox(box);
      // The message, then the cause after a blank line.
      const std::wstring message = Widen(c.text);
      EXPECT_EQ(message, contents.text.substr(0, message.size()));
      const std::wstring rest = contents.text.substr(message.size());
      if (rest.empty()) {
        EXPECT_TRUE(test::IsExpectedCause(c, ""));
      } else {
        EXPECT_EQ(L"\n\n", rest.substr(0, 2));
        EXPECT_TRUE(test::IsExpectedCause(c, Narrow(rest.substr(2)))) << Narrow(rest);
      }
      EXPECT_EQ(Caption, contents.caption);
      EXPECT_EQ(::LoadIconW(nullptr, icon), contents.icon);
      EXPECT_EQ(1, contents.buttons);
      PressOk(box);
    });
    EXPECT_EQ(1, boxes);
    EXPECT_EQ(arrow, ::GetCursor()) << "the wait cursor must be gone";
  }
  EXPECT_EQ(ExpectedReleaseFile(2), ReadFile(folder_ / "out.mdt"));
  EXPECT_FALSE(test::Exists(folder_ / "out2.mdt"));
}

// A box whose text has no exact UTF-8 form (an unpaired surrogate, which a
// Windows file name may hold) converts nothing: read with the surrogate
// replaced, the name would lead to another file, which is here.
TEST_F(WindowTest, ANameWithAnUnpairedSurrogateConvertsNoOtherFile) {
  const std::wstring folder = Widen(folder_.path()) + L"\\";
  WriteFile(Narrow(folder + L"in.mdt"), BetaFile(2, 2));
  WriteFile(Narrow(folder + L"other\xFFFD.mdt"), BetaFile(2, 2));
  const struct {
    const wchar_t* source;
    const wchar_t* destination;
    ConvertResult told;
  } cases[] = {
      {L"other\xD800.mdt", L"out.mdt", ReadFailed},
      {L"in.mdt", L"out\xD800.mdt", WriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(std::wstring(c.source) + L" -> " + c.destination));
    ::SetWindowTextW(form_.Edit1, (folder + c.source).c_str());
    ::SetWindowTextW(form_.Edit2, (folder + c.destination).c_str());
    const int boxes = Click(form_.Button2, [&](HWND box) {
      EXPECT_EQ(Widen(std::string(ReportText(c.told).text) + "\n\n" + window::UnusableNameText),
                ReadMessageBox(box).text);
      PressOk(box);
    });
    EXPECT_EQ(1, boxes);
  }
  EXPECT_FALSE(test::Exists(Narrow(folder + L"out.mdt")));
  EXPECT_FALSE(test::Exists(Narrow(folder + L"out\xFFFD.mdt")));
}

// An HDROP as Explorer hands it over, for `paths` dropped at `point` of the
// client area.
HDROP DropOf(const std::vector<std::wstring>& paths, POINT point) {
  std::wstring list;
  for (const std::wstring& path : paths) list += path + L'\0';
  list += L'\0';
  const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GHND, size);
  auto* files = static_cast<DROPFILES*>(::GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->pt = point;
  files->fWide = TRUE;
  std::memcpy(files + 1, list.data(), list.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// A file dropped onto a name box fills that box, replacing its text; one
// dropped anywhere else fills both. Several files, a folder or a missing
// file fill nothing.
TEST_F(WindowTest, ADroppedFileFillsTheBoxItLandsOnOrBoth) {
  WriteFile(folder_ / "dropped.mdt", BetaFile(1, 1));
  WriteFile(folder_ / "other.mdt", BetaFile(1, 1));
  EXPECT_TRUE(::GetWindowLongW(form_.Handle, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  // The middle of a control, in the client area at the window's dpi.
  const auto middleOf = [&](HWND control) {
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, form_.Handle, reinterpret_cast<POINT*>(&rect), 2);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  };
  const std::wstring file = InFolder("dropped.mdt");
  const struct {
    const char* what;
    std::vector<std::wstring> paths;
    POINT point;
    std::wstring edit1;
    std::wstring edit2;
  } cases[] = {
      {"onto the source box", {file}, middleOf(form_.Edit1), file, L"before"},
      {"onto the destination box", {file}, middleOf(form_.Edit2), L"before", file},
      {"onto a button", {file}, middleOf(form_.Button2), file, file},
      {"two files", {file, InFolder("other.mdt")}, middleOf(form_.Edit1), L"before", L"before"},
      {"a folder", {Widen(folder_.path())}, middleOf(form_.Button2), L"before", L"before"},
      {"a missing file", {InFolder("missing.mdt")}, middleOf(form_.Edit2), L"before", L"before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::SetWindowTextW(form_.Edit1, L"before");
    ::SetWindowTextW(form_.Edit2, L"before");
    ::SendMessageW(form_.Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(c.paths, c.point)),
                   0);
    EXPECT_EQ(c.edit1, WindowText(form_.Edit1));
    EXPECT_EQ(c.edit2, WindowText(form_.Edit2));
  }
}

// The exit button and the close box both end the program with code 0.
TEST(Closing, TheExitButtonOrTheCloseBoxEndsTheProgramWithCodeZero) {
  ASSERT_EQ(-1, TakeQuit());
  for (const bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "exit button");
    TForm1 form(::GetModuleHandleW(nullptr));
    Form1 = &form;
    form.Show();
    ProcessMessages();
    if (closeBox) {
      ::SendMessageW(form.Handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
      ::SendMessageW(form.Button3, BM_CLICK, 0, 0);
    }
    EXPECT_EQ(nullptr, form.Handle) << "the window is gone";
    EXPECT_EQ(0, TakeQuit());
  }
  EXPECT_EQ(nullptr, Form1);
}

// The error box: the error's text by ErrorBoxText, the application title as
// caption, the stop icon and OK; afterwards the window goes on working.
TEST_F(WindowTest, ErrorInAHandlerIsShownAndTheWindowStaysUsable) {
  struct Case {
    std::function<void()> fail;
    std::wstring text;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("ディスクがいっぱいです"); }, L"ディスクがいっぱいです."},
      {[] { throw std::runtime_error("Disk full!"); }, L"Disk full!"},
      {[] { throw 42; }, L""},
  };
  wchar_t program[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  const std::wstring title = Widen(window::ApplicationTitle(Narrow(program)));
  ASSERT_EQ(L"win32_window_tests", title);
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    bool returned = true;
    const int boxes =
        WithModalDialogs([&] { returned = window::win32::CatchAndShow(form_.Handle, c.fail); },
                         [&](HWND box) {
                           EXPECT_EQ(form_.Handle, ::GetWindow(box, GW_OWNER));
                           const MessageBoxContents contents = ReadMessageBox(box);
                           EXPECT_EQ(c.text, contents.text);
                           EXPECT_EQ(title, contents.caption);
                           EXPECT_EQ(::LoadIconW(nullptr, IDI_ERROR), contents.icon);
                           EXPECT_EQ(1, contents.buttons);
                           PressOk(box);
                         });
    EXPECT_EQ(1, boxes);
    EXPECT_FALSE(returned);
  }
  EXPECT_TRUE(window::win32::CatchAndShow(form_.Handle, [] {}));
  EXPECT_TRUE(::IsWindowEnabled(form_.Handle));
  ::SetWindowTextW(form_.Edit1, L"still usable");
  EXPECT_EQ(L"still usable", WindowText(form_.Edit1));
}

// An error on the way out, after the window posted its quit, is shown all
// the same, and the program still ends afterwards.
TEST(ShowException, ShowsTheBoxEvenWhenTheProgramIsQuitting) {
  ::PostQuitMessage(0);
  const int boxes = WithModalDialogs([] { window::win32::ShowException(nullptr, "late"); },
                                     [](HWND box) {
                                       EXPECT_EQ(L"late.", ReadMessageBox(box).text);
                                       PressOk(box);
                                     });
  EXPECT_EQ(1, boxes);
  EXPECT_EQ(0, TakeQuit());
}

// Whether the common controls loaded are those of version 6, which only the
// manifest brings in: they come from their side-by-side assembly.
bool CommonControls6Loaded() {
  bool found = false;
  const ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0));
  MODULEENTRY32W module = {};
  module.dwSize = sizeof module;
  for (BOOL more = ::Module32FirstW(snapshot.get(), &module); more;
       more = ::Module32NextW(snapshot.get(), &module)) {
    std::wstring path = module.szExePath;
    for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
    if (_wcsicmp(module.szModule, L"comctl32.dll") == 0 &&
        path.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::wstring::npos) {
      found = true;
    }
  }
  return found;
}

TEST(Resources, TheIconHasEverySizeAndTheManifestLoadsCommonControls6) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  for (const int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    HRSRC group = ::FindResourceW(instance, L"MAINICON", RT_GROUP_ICON);
    ASSERT_NE(nullptr, group);
    auto* directory = static_cast<BYTE*>(::LockResource(::LoadResource(instance, group)));
    const int id = ::LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC image = ::FindResourceW(instance, MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_NE(nullptr, image);
    HICON icon = ::CreateIconFromResourceEx(
        static_cast<BYTE*>(::LockResource(::LoadResource(instance, image))),
        ::SizeofResource(instance, image), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
    ASSERT_NE(nullptr, icon);
    ICONINFO info = {};
    ::GetIconInfo(icon, &info);
    // The icon's bitmaps are copies that the caller deletes.
    const window::win32::GdiObject<HBITMAP> color(info.hbmColor);
    const window::win32::GdiObject<HBITMAP> mask(info.hbmMask);
    BITMAP bitmap = {};
    ::GetObjectW(color.get(), sizeof bitmap, &bitmap);
    EXPECT_EQ(size, bitmap.bmWidth);
    ::DestroyIcon(icon);
  }

  EXPECT_TRUE(CommonControls6Loaded());
}

}  // namespace
}  // namespace korvane
