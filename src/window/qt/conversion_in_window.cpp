#include "conversion_in_window.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "form_button.h"
#include "startup.h"
#include "window/conversion_progress.h"

namespace korvane::window {

namespace {

// How often the window looks at the worker's progress: smooth enough for a bar.
constexpr int PollMilliseconds = 50;

// How long a progress dialog that is never activated (another program kept
// the focus) waits before its bar moves all the same.
constexpr int AnnounceFallbackMilliseconds = 1000;

// Input that a modal dialog would keep from the windows behind it.
bool IsUserInput(const QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Shortcut:
      return true;
    default:
      return event->isInputEvent();
  }
}

}  // namespace

ConversionProgressDialog::ConversionProgressDialog(QWidget* parent, const QString& fileName)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QString::fromUtf8(ConverterCaption));
  const auto place = [](QWidget* control, const Rect& rect) {
    control->setGeometry(rect.left, rect.top, rect.width, rect.height);
  };
  Message = new QLabel(QString::fromUtf8(ProgressMessageText), this);
  place(Message, ProgressMessageRect);
  FileName = new QLabel(this);
  place(FileName, ProgressFileNameRect);
  // A long path keeps its end, the part that tells files apart.
  FileName->setText(
      FileName->fontMetrics().elidedText(fileName, Qt::ElideLeft, ProgressFileNameRect.width));
  FileName->setToolTip(fileName);
  Bar = new QProgressBar(this);
  place(Bar, ProgressBarRect);
  Bar->setRange(0, ProgressBarSteps);
  Bar->setValue(0);
  // Screen readers name the dialog and its bar by what they show the
  // progress of, and tell the file; the title is the program's.
  setAccessibleName(Message->text());
  setAccessibleDescription(fileName);
  Bar->setAccessibleName(Message->text());
  CancelButton = new FormButton(QString::fromUtf8(ProgressCancelText), this);
  place(CancelButton, ProgressCancelRect);
  connect(CancelButton, &QPushButton::clicked, this, &ConversionProgressDialog::reject);
  setFixedSize(ProgressClientWidth, ProgressClientHeight);
  announceFallback_.setSingleShot(true);
  connect(&announceFallback_, &QTimer::timeout, this, &ConversionProgressDialog::MarkAnnounced);
}

void ConversionProgressDialog::SetProgress(std::int64_t done, std::int64_t total) {
  done_ = done;
  total_ = total;
  ShowOnBar();
}

void ConversionProgressDialog::ShowSaving() {
  saving_ = true;
  ShowOnBar();
}

void ConversionProgressDialog::ShowOnBar() {
  if (!announced_) return;
  if (saving_) {
    if (Bar->maximum() == 0) return;
    const QString saving = QString::fromUtf8(ProgressSavingText);
    Message->setText(saving);
    setAccessibleName(saving);
    Bar->setAccessibleName(saving);
    Bar->setRange(0, 0);  // busy
    return;
  }
  if (total_ > 0) Bar->setValue(ProgressBarPosition(done_, total_));
}

bool ConversionProgressDialog::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // Its activation is what a screen reader announces.
  if (event->type() == QEvent::WindowActivate) MarkAnnounced();
  return handled;
}

void ConversionProgressDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  announceFallback_.start(AnnounceFallbackMilliseconds);
}

void ConversionProgressDialog::MarkAnnounced() {
  if (announced_) return;
  announced_ = true;
  announceFallback_.stop();
  // After the activation has been told, not within it.
  QTimer::singleShot(0, this, &ConversionProgressDialog::ShowOnBar);
}

void ConversionProgressDialog::reject() { emit stopRequested(); }

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

ConversionInWindow::ConversionInWindow(QWidget* window, const QString& fileName,
                                       int progressDelayMilliseconds)
    : window_(window), fileName_(fileName), progressDelayMilliseconds_(progressDelayMilliseconds) {
  dialogDelay_.setSingleShot(true);
}

void ConversionInWindow::BeginWaiting(ConversionFlow& flow) {
  flow_ = &flow;
  waitCursor_.emplace();
  qApp->installEventFilter(this);
  connect(&dialogDelay_, &QTimer::timeout, this, [&flow] { flow.ProgressDelayElapsed(); });
  dialogDelay_.start(progressDelayMilliseconds_);
  // The poll also ends the wait, should the worker's last word be lost.
  connect(&poll_, &QTimer::timeout, this, [this, &flow] {
    flow.ShowLatestProgress();
    if (flow.Finished()) loop_.quit();
  });
  poll_.start(PollMilliseconds);
}

void ConversionInWindow::TurnEventLoopUntilFinished() {
  // The loop ends early only when the application quits.
  if (!flow_->Finished()) loop_.exec();
}

void ConversionInWindow::WakeFromWorker() noexcept {
  if (!flow_->Finished()) return;  // the poll shows the figures
  try {
    QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
  } catch (...) {
    // The poll ends the wait as well; a lost wake-up only delays it.
  }
}

void ConversionInWindow::ShowProgressWindow() {
  dialog_ = std::make_unique<ConversionProgressDialog>(window_, fileName_);
  ConversionFlow* flow = flow_;
  connect(dialog_.get(), &ConversionProgressDialog::stopRequested, this,
          [flow] { flow->RequestStop(); });
  dialog_->show();
  dialog_->activateWindow();
}

void ConversionInWindow::ShowProgress(std::int64_t done, std::int64_t total) {
  if (dialog_) dialog_->SetProgress(done, total);
}

void ConversionInWindow::ShowStopRequested() {
  if (dialog_) dialog_->CancelButton->setEnabled(false);
}

void ConversionInWindow::ShowSaving() {
  if (dialog_) dialog_->ShowSaving();
}

void ConversionInWindow::ShowStopTooLate() { ShowStopRequested(); }

void ConversionInWindow::EndWaiting() noexcept {
  poll_.stop();
  dialogDelay_.stop();
  qApp->removeEventFilter(this);
  if (dialog_) dialog_->disconnect(this);  // it asks for no more stops
  leaving_ = std::move(dialog_);
  waitCursor_.reset();
  flow_ = nullptr;
}

void ConversionInWindow::ShowReport(const WindowReport& report) {
  const ConvertReport& outcome = report.report;
  // The filter lets the progress dialog go once the box is active.
  if (leaving_) qApp->installEventFilter(this);
  ShowMessageBox(window_, QString::fromUtf8(outcome.text), QString::fromUtf8(outcome.caption),
                 outcome.flags, QString::fromStdString(report.cause));
  qApp->removeEventFilter(this);
  leaving_.reset();
  delete deletedLater_.data();
}

void ConversionInWindow::Close() { window_->close(); }

bool ConversionInWindow::eventFilter(QObject* watched, QEvent* event) {
  if (flow_ == nullptr) {
    // The report's box is shown: the ended conversion's dialog goes once
    // the box has the focus; later, as the activation is still being told
    // to each window, the dialog among them.
    if (event->type() == QEvent::WindowActivate && qobject_cast<QMessageBox*>(watched) &&
        leaving_) {
      deletedLater_ = leaving_.release();
      deletedLater_->deleteLater();
      qApp->removeEventFilter(this);
    }
    return false;
  }
  if (event->type() == QEvent::Close && watched == window_) {
    // The window stays until the conversion has stopped and its outcome has
    // been shown; then the flow closes it.
    event->ignore();
    flow_->RequestClose();
    return true;
  }
  if (!IsUserInput(event)) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;  // reaches a widget next, and is judged there
  return !(dialog_ && (widget == dialog_.get() || dialog_->isAncestorOf(widget)));
}

}  // namespace korvane::window
