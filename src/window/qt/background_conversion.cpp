#include "background_conversion.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <thread>

#include "form_button.h"

namespace korvane::window {

namespace {

// How often the window looks at the worker's progress: smooth enough for a bar.
constexpr int PollMilliseconds = 50;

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

// The window's side of one background conversion: keeps input away from
// every window but the progress dialog, turns the window's close box into a
// stop, and shows the dialog when the conversion turns out to be long.
class ConversionWatch : public QObject {
 public:
  ConversionWatch(QWidget* window, const QString& fileName, ConversionProgress& shared)
      : window_(window), fileName_(fileName), shared_(shared) {}

  bool closeRequested() const { return closeRequested_; }

  void ShowDialog() {
    if (shared_.finished) return;
    dialog_ = std::make_unique<ConversionProgressDialog>(window_, fileName_);
    QObject::connect(dialog_.get(), &ConversionProgressDialog::stopRequested, this,
                     [this] { shared_.stop = true; });
    dialog_->SetProgress(shared_.done, shared_.total);
    if (shared_.stop) dialog_->CancelButton->setEnabled(false);  // asked before it showed
    dialog_->show();
    dialog_->activateWindow();
  }

  void ShowProgress() {
    if (dialog_) dialog_->SetProgress(shared_.done, shared_.total);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && watched == window_) {
      // The window stays until the conversion has stopped and its outcome
      // has been shown; then the caller closes it.
      event->ignore();
      closeRequested_ = true;
      shared_.stop = true;
      if (dialog_) dialog_->reject();
      return true;
    }
    if (!IsUserInput(event)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;  // reaches a widget next, and is judged there
    return !(dialog_ && (widget == dialog_.get() || dialog_->isAncestorOf(widget)));
  }

 private:
  QWidget* window_;
  QString fileName_;
  ConversionProgress& shared_;
  std::unique_ptr<ConversionProgressDialog> dialog_;
  bool closeRequested_ = false;
};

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
  // Screen readers name the bar by what it shows the progress of.
  Bar->setAccessibleName(Message->text());
  CancelButton = new FormButton(QString::fromUtf8(ProgressCancelText), this);
  place(CancelButton, ProgressCancelRect);
  connect(CancelButton, &QPushButton::clicked, this, &ConversionProgressDialog::reject);
  setFixedSize(ProgressClientWidth, ProgressClientHeight);
}

void ConversionProgressDialog::SetProgress(std::int64_t done, std::int64_t total) {
  if (total <= 0) return;
  Bar->setValue(ProgressBarPosition(done, total));
}

void ConversionProgressDialog::reject() {
  if (!CancelButton->isEnabled()) return;
  CancelButton->setEnabled(false);
  emit stopRequested();
}

BackgroundOutcome ConvertInBackground(QWidget* window, const std::string& source,
                                      const std::string& destination, const QString& fileName) {
  ConversionProgress shared;
  ConversionWatch watch(window, fileName, shared);
  QEventLoop loop;

  std::thread worker([&shared, &loop, source, destination] {
    RunConversion(shared, source, destination, [&shared, &loop] {
      // Wakes the window at once at the end; a loop already gone drops the call.
      if (shared.finished)
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  });

  qApp->installEventFilter(&watch);
  QTimer dialogDelay;
  dialogDelay.setSingleShot(true);
  QObject::connect(&dialogDelay, &QTimer::timeout, &watch, [&watch] { watch.ShowDialog(); });
  dialogDelay.start(ProgressShownAfterMilliseconds);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &watch, [&watch] { watch.ShowProgress(); });
  poll.start(PollMilliseconds);

  if (!shared.finished) loop.exec();
  // The loop ends early only when the application quits: stop and wait.
  if (!shared.finished) shared.stop = true;
  worker.join();
  qApp->removeEventFilter(&watch);
  if (shared.error) std::rethrow_exception(shared.error);
  return {shared.result, watch.closeRequested()};
}

}  // namespace korvane::window
