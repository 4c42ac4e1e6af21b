// Long conversions in the window, made slow by its progress watcher: the
// progress dialog, the window that keeps repainting but takes no input, and
// the ways to stop, each followed by exactly one message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>

#include "Unit1.h"
#include "conversion_in_window.h"
#include "modal.h"
#include "support/test_files.h"
#include "window/slow_conversions.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::Snapshot;
using test::TempFolder;
using test::WithModalDialogs;
using test::WriteFile;
using window::ConversionProgressDialog;

const char* const OldDestination = "the old destination";
// The watch's ticks (10 ms each) after which a state a test waits for is
// taken never to come.
constexpr int NeverReadyTicks = 3000;

// What the test saw of the progress dialog while a conversion ran.
struct Observed {
  qint64 dialogShownAfter = -1;  // ms from the click, -1 if it never showed, however briefly
  int ticks = 0;                 // turns of the event loop meanwhile
  int barValue = -1;
  bool repainted = false;  // the window painted itself again meanwhile
};

// Counts the paint events of the widgets it is installed on.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Calls `shown` whenever a progress dialog shows, seen from the application's
// events rather than by looking, so that no dialog shows unnoticed.
class DialogShowWatcher : public QObject {
 public:
  explicit DialogShowWatcher(std::function<void()> shown) : shown_(std::move(shown)) {
    qApp->installEventFilter(this);
  }
  ~DialogShowWatcher() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<ConversionProgressDialog*>(watched)) shown_();
    return false;
  }

 private:
  std::function<void()> shown_;
};

// A folder with a source and an old destination, and converter windows.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(folder_ / "out.mdt", OldDestination); }

  // Shows `form` active.
  static void ShowActive(TForm1& form) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  // Clicks 変換実行 of `form` for `records` records; while the conversion
  // runs, hands the progress dialog once to `act` when `ready` says so
  // (none: once it has shown for a while). Answers the message box with OK
  // and returns its text; fails unless exactly one box showed.
  QString Convert(TForm1& form, int records,
                  const std::function<void(ConversionProgressDialog*)>& act, Observed* seen,
                  const std::function<bool(ConversionProgressDialog*)>& ready = {}) {
    WriteFile(folder_ / "slow.mdt", BetaFile(records, records));
    form.Edit1->setText(QString::fromStdString(folder_ / "slow.mdt"));
    form.Edit2->setText(QString::fromStdString(folder_ / "out.mdt"));
    QElapsedTimer clock;
    QTimer watch;
    watch.setInterval(10);
    bool acted = false;
    PaintCounter painted;
    form.installEventFilter(&painted);
    int paintsBefore = -1;
    DialogShowWatcher shows([&] {
      if (seen->dialogShownAfter < 0) seen->dialogShownAfter = clock.elapsed();
    });
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* dialog = form.findChild<ConversionProgressDialog*>();
      if (dialog == nullptr || !dialog->isVisible()) return;
      ++seen->ticks;
      seen->barValue = dialog->Bar->value();
      if (paintsBefore < 0) {
        // As when another window uncovers it: the window must paint again.
        paintsBefore = painted.paints;
        form.update();
      }
      seen->repainted = painted.paints > paintsBefore;
      if (acted) return;
      // Without `ready`, the bar moves for a while first; with it, a state that
      // never comes fails the checks after 30 s rather than hanging.
      if (ready ? !ready(dialog) && seen->ticks < NeverReadyTicks : seen->ticks < 30) return;
      acted = true;
      act(dialog);
    });
    QString text;
    clock.start();
    watch.start();
    const int boxes = WithModalDialogs([&] { form.Button2->click(); },
                                       [&](QWidget* modal) {
                                         auto* box = qobject_cast<QMessageBox*>(modal);
                                         ASSERT_NE(nullptr, box);
                                         text = box->text();
                                         EXPECT_EQ(QMessageBox::Information, box->icon());
                                         box->button(QMessageBox::Ok)->click();
                                       });
    watch.stop();
    form.removeEventFilter(&painted);
    EXPECT_EQ(1, boxes);
    EXPECT_EQ(nullptr, form.findChild<ConversionProgressDialog*>()) << "the dialog is gone";
    return text;
  }

  TempFolder folder_;
};

// The dialog shows after about half a second over the window with its texts,
// the wait cursor stays, and the window takes no input while it runs.
void CheckDialogAndBlockedWindow(TForm1& form, ConversionProgressDialog* dialog) {
  EXPECT_EQ(&form, dialog->parentWidget());
  EXPECT_EQ("コルヴァネβ版ファイル変換", dialog->windowTitle().toStdString());
  EXPECT_EQ("変換中...", dialog->Message->text().toStdString());
  EXPECT_TRUE(dialog->FileName->text().endsWith("slow.mdt"));
  EXPECT_EQ("キャンセル", dialog->CancelButton->text().toStdString());
  EXPECT_EQ("変換中...", dialog->Bar->accessibleName().toStdString()) << "named for screen readers";
  // キャンセル has the focus from the start, and shows it.
  EXPECT_TRUE(dialog->CancelButton->hasFocus());
  const QImage focused = dialog->CancelButton->grab().toImage();
  dialog->CancelButton->clearFocus();
  EXPECT_NE(focused, dialog->CancelButton->grab().toImage()) << "no focus ring on キャンセル";
  dialog->CancelButton->setFocus();
  ASSERT_NE(nullptr, QApplication::overrideCursor());
  EXPECT_EQ(Qt::WaitCursor, QApplication::overrideCursor()->shape());

  const QString before = form.Edit1->text();
  QTest::keyClicks(form.Edit1, "typed");
  QTest::mouseClick(form.Button3, Qt::LeftButton);  // 終了
  EXPECT_EQ(before, form.Edit1->text());
  EXPECT_TRUE(form.isVisible());
}

TEST_F(ProgressTest, LongConversionShowsProgressAndEachWayToStopLeavesTheDestination) {
  struct StopCase {
    const char* what;
    std::function<void(TForm1&, ConversionProgressDialog*)> stop;
    bool closesTheWindow;
  };
  const StopCase cases[] = {
      {"キャンセル", [](TForm1&, ConversionProgressDialog* d) { d->CancelButton->click(); }, false},
      {"Escape", [](TForm1&, ConversionProgressDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
       false},
      {"the dialog's close box", [](TForm1&, ConversionProgressDialog* d) { d->close(); }, false},
      // The window stays until its one box has been answered, then closes.
      {"the window's close box",
       [](TForm1& form, ConversionProgressDialog*) { EXPECT_FALSE(form.close()); }, true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    TForm1 form;
    form.ProgressWatcher = test::Crawl;
    ShowActive(form);
    // The source as Convert writes it again, so that only a change shows.
    WriteFile(folder_ / "slow.mdt", BetaFile(2000, 2000));
    const auto before = Snapshot(folder_.path());
    Observed seen;

    const QString text = Convert(
        form, 2000,
        [&](ConversionProgressDialog* dialog) {
          CheckDialogAndBlockedWindow(form, dialog);
          c.stop(form, dialog);
        },
        &seen);

    EXPECT_EQ("変換を中止しました。", text.toStdString());
    EXPECT_GE(seen.dialogShownAfter, 400) << "a dialog only for a conversion that lasts";
    EXPECT_TRUE(seen.repainted) << "the window did not repaint during the conversion";
    EXPECT_GT(seen.barValue, 0);
    EXPECT_LT(seen.barValue, 1000);
    EXPECT_EQ(before, Snapshot(folder_.path())) << "the destination as it was, no file left behind";
    EXPECT_EQ(OldDestination, ReadFile(folder_ / "out.mdt"));
    EXPECT_EQ(!c.closesTheWindow, form.isVisible());
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
  }
}

// While the new file is saved (the conversion crawls through its copy, then
// is held in its saving phase, as by a slow sync) the dialog says so, with a busy bar, and
// キャンセル still stops it: the destination is then as it was.
TEST_F(ProgressTest, SavingShowsABusyBarAndCancelStopsUntilTheFileIsPlaced) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "キャンセル while saving" : "left alone");
    TForm1 form;
    test::SavingHold hold;
    form.ProgressWatcher = std::ref(hold);
    ShowActive(form);
    WriteFile(folder_ / "slow.mdt", BetaFile(400, 400));
    const auto before = Snapshot(folder_.path());
    Observed seen;

    const QString text = Convert(
        form, 400,
        [&](ConversionProgressDialog* dialog) {
          EXPECT_EQ("ディスクに保存中...", dialog->Message->text().toStdString());
          EXPECT_EQ(0, dialog->Bar->minimum());
          EXPECT_EQ(0, dialog->Bar->maximum()) << "the bar is busy";
          EXPECT_EQ("ディスクに保存中...", dialog->Bar->accessibleName().toStdString());
          EXPECT_TRUE(dialog->CancelButton->isEnabled());
          if (cancelled) dialog->CancelButton->click();
          hold.Release();
        },
        &seen,
        [&](ConversionProgressDialog* dialog) {
          return hold.Held() && dialog->Message->text() == "ディスクに保存中...";
        });

    EXPECT_EQ(cancelled ? "変換を中止しました。" : "変換完了しました。", text.toStdString());
    if (cancelled) {
      EXPECT_EQ(before, Snapshot(folder_.path())) << "the destination as it was, nothing left";
    } else {
      EXPECT_EQ(ExpectedReleaseFile(400), ReadFile(folder_ / "out.mdt"));
    }
  }
}

// A conversion that lasts shows the dialog and completes when left alone; one
// that ends before the delay shows none. The quick one's delay is made longer
// than any test, so that it ends first however slow the disk is.
TEST_F(ProgressTest, ConversionLeftAloneCompletesWithADialogOnlyWhenItLasts) {
  const struct {
    const char* what;
    int records;
    bool crawls;
  } cases[] = {
      {"long", 400, true},
      {"quick", 3, false},
  };
  constexpr int ADay = 24 * 60 * 60 * 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TForm1 form;
    if (c.crawls) form.ProgressWatcher = test::Crawl;
    if (!c.crawls) form.ProgressDelayMilliseconds = ADay;
    ShowActive(form);
    Observed seen;

    const QString text = Convert(
        form, c.records, [](ConversionProgressDialog*) {}, &seen);

    EXPECT_EQ("変換完了しました。", text.toStdString());
    if (c.crawls) {
      EXPECT_GE(seen.dialogShownAfter, 400);
    } else {
      EXPECT_EQ(-1, seen.dialogShownAfter);
    }
    EXPECT_EQ(ExpectedReleaseFile(c.records), ReadFile(folder_ / "out.mdt"));
  }
}

}  // namespace
}  // namespace korvane
