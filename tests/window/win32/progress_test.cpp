// Long conversions in the Win32 window, made slow by its progress watcher: the
// progress window, the main window that keeps repainting but takes no
// input, and the ways to stop, each followed by exactly one message box.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <functional>
#include <string>

#include "Unit1.h"
#include "modal.h"
#include "support/test_files.h"
#include "text.h"
#include "window/slow_conversions.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::ExpectedReleaseFile;
using test::MessageBoxContents;
using test::PressOk;
using test::ProcessMessages;
using test::ReadFile;
using test::ReadMessageBox;
using test::Snapshot;
using test::TempFolder;
using test::WithModalDialogs;
using test::WriteFile;
using window::win32::Widen;
using window::win32::WindowText;

const char* const OldDestination = "the old destination";
// The watch's ticks (10 ms each) after which a state a test waits for is
// taken never to come.
constexpr int NeverReadyTicks = 3000;

// What the test saw of the progress window while a conversion ran.
struct Observed {
  LONG64 shownAfter = -1;  // ms from the click, -1 if it never showed
  int ticks = 0;           // turns of the message loop meanwhile
  int barPosition = -1;
  bool repainted = false;  // the main window repainted what was invalidated
};

// What the test does with the progress window, once.
using ProgressAction = std::function<void(TForm1&, ConversionProgressWindow&)>;
// Whether the progress window is ready for it; none: once it has shown for a while.
using ProgressReady = std::function<bool(ConversionProgressWindow&)>;

// The running watch, for its timer: looks at the progress window every
// 10 ms and hands it once to `act` when it is ready.
struct ProgressWatch {
  TForm1* form;
  ProgressAction act;
  ProgressReady ready;
  Observed* seen;
  ULONGLONG clickedAt;
  bool acted = false;
};
ProgressWatch* CurrentProgressWatch = nullptr;

// Checks the progress window's texts and bar, that it is owned by the main
// window, which is disabled, and the wait cursor.
void CheckProgressWindow(TForm1& form, ConversionProgressWindow& progress) {
  EXPECT_EQ(form.Handle, ::GetWindow(progress.Handle, GW_OWNER));
  EXPECT_EQ(L"コルヴァネβ版ファイル変換", WindowText(progress.Handle));
  EXPECT_EQ(L"変換中...", WindowText(progress.Message));
  EXPECT_EQ(WindowText(form.Edit1), WindowText(progress.FileName));
  EXPECT_EQ(L"キャンセル", WindowText(progress.CancelButton));
  wchar_t className[64] = {};
  ::GetClassNameW(progress.Bar, className, 64);
  EXPECT_EQ(0, _wcsicmp(PROGRESS_CLASSW, className));
  EXPECT_EQ(1000, ::SendMessageW(progress.Bar, PBM_GETRANGE, FALSE, 0));
  // Laid out at the main window's dpi.
  const auto scale = [&form](int value) {
    return ::MulDiv(value, static_cast<int>(form.Dpi()), 96);
  };
  RECT client;
  ::GetClientRect(progress.Handle, &client);
  EXPECT_EQ(scale(300), client.right);
  EXPECT_EQ(scale(125), client.bottom);
  RECT bar;
  ::GetWindowRect(progress.Bar, &bar);
  ::MapWindowPoints(HWND_DESKTOP, progress.Handle, reinterpret_cast<POINT*>(&bar), 2);
  EXPECT_EQ(scale(16), bar.left);
  EXPECT_EQ(scale(58), bar.top);
  EXPECT_EQ(scale(268), bar.right - bar.left);
  EXPECT_EQ(::SendMessageW(form.Edit1, WM_GETFONT, 0, 0),
            ::SendMessageW(progress.Message, WM_GETFONT, 0, 0))
      << "the window's font";
  EXPECT_EQ(progress.Handle, ::GetActiveWindow());
  EXPECT_EQ(progress.CancelButton, ::GetFocus());
  EXPECT_FALSE(::IsWindowEnabled(form.Handle)) << "the main window takes no input";
  EXPECT_EQ(::LoadCursorW(nullptr, IDC_WAIT), ::GetCursor());
}

void CALLBACK WatchProgress(HWND, UINT, UINT_PTR, DWORD) {
  ProgressWatch& watch = *CurrentProgressWatch;
  TForm1& form = *watch.form;
  if (form.ProgressWindow == nullptr || !::IsWindowVisible(form.ProgressWindow->Handle)) return;
  ConversionProgressWindow& progress = *form.ProgressWindow;
  Observed& seen = *watch.seen;
  ++seen.ticks;
  seen.barPosition = static_cast<int>(::SendMessageW(progress.Bar, PBM_GETPOS, 0, 0));
  if (seen.shownAfter < 0) {
    seen.shownAfter = static_cast<LONG64>(::GetTickCount64() - watch.clickedAt);
    CheckProgressWindow(form, progress);
    ::InvalidateRect(form.Panel1, nullptr, TRUE);
  } else if (!seen.repainted) {
    RECT dirty;
    seen.repainted = !::GetUpdateRect(form.Panel1, &dirty, FALSE);
  }
  if (watch.acted) return;
  // Without `ready`, the bar moves for a while first; with it, a state that
  // never comes fails the checks after 30 s rather than hanging.
  if (watch.ready ? !watch.ready(progress) && seen.ticks < NeverReadyTicks : seen.ticks < 30) {
    return;
  }
  watch.acted = true;
  watch.act(form, progress);
}

// A converter window over a folder with a source and an old destination.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(folder_ / "out.mdt", OldDestination); }

  // Clicks 変換実行 of `form` for `records` records; while the conversion
  // runs, hands the progress window once to `act` when `ready` says so
  // (none: when it has shown for a while). Answers the message box with OK
  // and returns its text; fails unless exactly one box showed, with the
  // information icon.
  std::wstring Convert(TForm1& form, int records, const ProgressAction& act, Observed* seen,
                       const ProgressReady& ready = {}) {
    WriteFile(folder_ / "slow.mdt", BetaFile(records, records));
    ::SetWindowTextW(form.Edit1, Widen(folder_ / "slow.mdt").c_str());
    ::SetWindowTextW(form.Edit2, Widen(folder_ / "out.mdt").c_str());
    ProgressWatch watch{&form, act, ready, seen, ::GetTickCount64()};
    CurrentProgressWatch = &watch;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, WatchProgress);
    std::wstring text;
    const int boxes =
        WithModalDialogs([&] { ::SendMessageW(form.Button2, BM_CLICK, 0, 0); },
                         [&](HWND box) {
                           EXPECT_EQ(form.Handle, ::GetWindow(box, GW_OWNER));
                           const MessageBoxContents contents = ReadMessageBox(box);
                           text = contents.text;
                           EXPECT_EQ(::LoadIconW(nullptr, IDI_INFORMATION), contents.icon);
                           EXPECT_EQ(nullptr, form.ProgressWindow) << "gone before the box";
                           PressOk(box);
                         });
    ::KillTimer(nullptr, timer);
    CurrentProgressWatch = nullptr;
    EXPECT_EQ(1, boxes);
    EXPECT_EQ(nullptr, form.ProgressWindow);
    ProcessMessages();
    return text;
  }

  TempFolder folder_;
};

TEST_F(ProgressTest, LongConversionShowsProgressAndEachWayToStopLeavesTheDestination) {
  struct StopCase {
    const char* what;
    std::function<void(TForm1&, ConversionProgressWindow&)> stop;
    bool closesTheWindow;
  };
  const StopCase cases[] = {
      {"キャンセル",
       [](TForm1&, ConversionProgressWindow& p) { ::SendMessageW(p.CancelButton, BM_CLICK, 0, 0); },
       false},
      {"Escape",
       [](TForm1&, ConversionProgressWindow& p) {
         // Through the message loop, as a key press comes.
         ::PostMessageW(p.CancelButton, WM_KEYDOWN, VK_ESCAPE, 0);
         ::PostMessageW(p.CancelButton, WM_KEYUP, VK_ESCAPE, 0);
       },
       false},
      {"Enter on キャンセル, which has the focus",
       [](TForm1&, ConversionProgressWindow& p) {
         EXPECT_EQ(p.CancelButton, ::GetFocus());
         ::PostMessageW(p.CancelButton, WM_KEYDOWN, VK_RETURN, 0);
         ::PostMessageW(p.CancelButton, WM_KEYUP, VK_RETURN, 0);
       },
       false},
      {"the progress window's close box",
       [](TForm1&, ConversionProgressWindow& p) {
         ::PostMessageW(p.Handle, WM_SYSCOMMAND, SC_CLOSE, 0);
       },
       false},
      {"the main window's close box",
       [](TForm1& form, ConversionProgressWindow&) { ::PostMessageW(form.Handle, WM_CLOSE, 0, 0); },
       true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    TForm1 form(::GetModuleHandleW(nullptr));
    form.ProgressWatcher = test::Crawl;
    form.Show();
    ProcessMessages();
    // The source as Convert writes it again, so that only a change shows.
    WriteFile(folder_ / "slow.mdt", BetaFile(2000, 2000));
    const auto before = Snapshot(folder_.path());
    Observed seen;

    const std::wstring text = Convert(form, 2000, c.stop, &seen);

    EXPECT_EQ(L"変換を中止しました。", text);
    EXPECT_GE(seen.shownAfter, 400) << "a progress window only for a conversion that lasts";
    EXPECT_TRUE(seen.repainted);
    EXPECT_GT(seen.barPosition, 0);
    EXPECT_LT(seen.barPosition, 1000);
    EXPECT_EQ(before, Snapshot(folder_.path())) << "the destination as it was, no file left behind";
    EXPECT_EQ(OldDestination, ReadFile(folder_ / "out.mdt"));
    if (c.closesTheWindow) {
      EXPECT_EQ(nullptr, form.Handle) << "closed once the box was answered";
    } else {
      EXPECT_TRUE(::IsWindowVisible(form.Handle));
      EXPECT_TRUE(::IsWindowEnabled(form.Handle));
    }
  }
}

// While the new file is saved (the conversion crawls through its copy, then
// is held in its saving phase, as by a slow sync) the progress window says so, with a busy bar, and
// キャンセル still stops it: the destination is then as it was.
TEST_F(ProgressTest, SavingShowsABusyBarAndCancelStopsUntilTheFileIsPlaced) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "キャンセル while saving" : "left alone");
    TForm1 form(::GetModuleHandleW(nullptr));
    test::SavingHold hold;
    form.ProgressWatcher = std::ref(hold);
    form.Show();
    ProcessMessages();
    WriteFile(folder_ / "slow.mdt", BetaFile(400, 400));
    const auto before = Snapshot(folder_.path());
    Observed seen;

    const std::wstring text = Convert(
        form, 400,
        [&](TForm1&, ConversionProgressWindow& progress) {
          EXPECT_EQ(L"ディスクに保存中...", WindowText(progress.Message));
          const LONG_PTR style = ::GetWindowLongPtrW(progress.Bar, GWL_STYLE);
          EXPECT_NE(0, style & PBS_MARQUEE) << "the bar is busy";
          EXPECT_TRUE(::IsWindowEnabled(progress.CancelButton));
          if (cancelled) ::SendMessageW(progress.CancelButton, BM_CLICK, 0, 0);
          hold.Release();
        },
        &seen,
        [&](ConversionProgressWindow& progress) {
          return hold.Held() && WindowText(progress.Message) == L"ディスクに保存中...";
        });

    EXPECT_EQ(cancelled ? L"変換を中止しました。" : L"変換完了しました。", text);
    if (cancelled) {
      EXPECT_EQ(before, Snapshot(folder_.path())) << "the destination as it was, nothing left";
    } else {
      EXPECT_EQ(ExpectedReleaseFile(400), ReadFile(folder_ / "out.mdt"));
    }
  }
}

// A conversion that lasts shows the progress window, at the window's dpi,
// and completes when left alone; a quick one shows none.
TEST_F(ProgressTest, ConversionLeftAloneCompletesWithAProgressWindowOnlyWhenItLasts) {
  const struct {
    const char* what;
    int records;
    bool crawls;
    UINT dpi;  // the window's, so that the progress window shows it scales
  } cases[] = {
      {"long, at 144 dpi", 400, true, 144},
      {"quick", 3, false, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TForm1 form(::GetModuleHandleW(nullptr));
    if (c.crawls) form.ProgressWatcher = test::Crawl;
    form.Show();
    ProcessMessages();
    RECT frame;
    ::GetWindowRect(form.Handle, &frame);
    ::SendMessageW(form.Handle, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                   reinterpret_cast<LPARAM>(&frame));
    ASSERT_EQ(c.dpi, form.Dpi());
    Observed seen;

    const std::wstring text = Convert(
        form, c.records, [](TForm1&, ConversionProgressWindow&) {}, &seen);

    EXPECT_EQ(L"変換完了しました。", text);
    if (c.crawls) {
      EXPECT_GE(seen.shownAfter, 400);
    } else {
      EXPECT_EQ(-1, seen.shownAfter);
    }
    EXPECT_EQ(ExpectedReleaseFile(c.records), ReadFile(folder_ / "out.mdt"));
    EXPECT_TRUE(::IsWindowEnabled(form.Handle));
  }
}

}  // namespace
}  // namespace korvane
