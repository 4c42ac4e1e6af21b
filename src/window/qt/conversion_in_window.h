// The window's side of the convert button's flow: the conversion runs on a
// worker thread while the window keeps repainting, and a progress dialog
// offers to stop a long one.
#pragma once

#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

#include "window/conversion_flow.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace korvane::window {

// The small dialog over the window while a long conversion runs: "変換中...",
// the file's name, a bar and キャンセル. キャンセル, Escape and its close box
// all ask to stop; the dialog stays until the conversion has ended. Screen
// readers know it as "変換中..." about the file, and hear of it before its
// bar first moves: the bar follows the figures only once the dialog has
// been activated (or, should it never be, shown for a while).
class ConversionProgressDialog : public QDialog {
  Q_OBJECT

 public:
  ConversionProgressDialog(QWidget* parent, const QString& fileName);

  QLabel* Message;
  QLabel* FileName;
  QProgressBar* Bar;
  QPushButton* CancelButton;

  // Shows `done` of `total` bytes on the bar.
  void SetProgress(std::int64_t done, std::int64_t total);
  // The new file is being made durable: the message says so and the bar is
  // busy, as no figure tells how long that takes.
  void ShowSaving();

 signals:
  void stopRequested();

 public slots:
  // Escape and the close box end here, as does キャンセル: ask to stop.
  void reject() override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The dialog has been announced: the bar may follow the figures.
  void MarkAnnounced();
  void ShowOnBar();

  bool announced_ = false;
  bool saving_ = false;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  QTimer announceFallback_;
};

// Shows a wait cursor for as long as it lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A conversion as `window` shows it. While it runs, `window` and every other
// window of the program take no input (as under a modal dialog) but keep
// repainting; the ConversionProgressDialog for `fileName` shows over
// `window` once `progressDelayMilliseconds` have passed, and the close box
// of `window` asks to stop and to close.
class ConversionInWindow : public QObject, public ConversionView {
 public:
  ConversionInWindow(QWidget* window, const QString& fileName, int progressDelayMilliseconds);

  void BeginWaiting(ConversionFlow& flow) override;
  void TurnEventLoopUntilFinished() override;
  void WakeFromWorker() noexcept override;
  void ShowProgressWindow() override;
  void ShowProgress(std::int64_t done, std::int64_t total) override;
  void ShowStopRequested() override;
  void ShowSaving() override;
  void ShowStopTooLate() override;
  void EndWaiting() noexcept override;
  void ShowReport(const WindowReport& report) override;
  void Close() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  QString fileName_;
  int progressDelayMilliseconds_;
  ConversionFlow* flow_ = nullptr;  // set while the window waits
  std::optional<WaitCursor> waitCursor_;
  std::unique_ptr<ConversionProgressDialog> dialog_;
  // The progress dialog of a conversion that has ended, still shown, until
  // the message box has taken the focus from it. Gone at once, the dialog
  // would hand the focus back to the window just before the box takes it:
  // on Wayland the window's late request to be activated then marks it as
  // wanting attention.
  std::unique_ptr<ConversionProgressDialog> leaving_;
  // That dialog once its deletion is left to the event loop (it cannot go
  // inside the activation that lets it go); deleted at the latest when the
  // box has been answered, so that no ended dialog outlives its report.
  QPointer<ConversionProgressDialog> deletedLater_;
  QEventLoop loop_;
  QTimer dialogDelay_;
  QTimer poll_;
};

}  // namespace korvane::window
